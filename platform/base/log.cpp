// Log sink and threshold.
#include "platform/base/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace qvx {
namespace {

LogLevel ThresholdFromEnvironment() {
    const char* text = std::getenv("QVX_LOG");
    const std::string value = text ? text : "";
    if (value == "debug") return LogLevel::Debug;
    if (value == "info") return LogLevel::Info;
    if (value == "error") return LogLevel::Error;
    return LogLevel::Warning;
}

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}
LogSink& Sink() {
    static LogSink sink;
    return sink;
}
std::atomic<int>& Threshold() {
    static std::atomic<int> threshold{static_cast<int>(ThresholdFromEnvironment())};
    return threshold;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

}  // namespace

void Log(LogLevel level, std::string_view component, std::string_view text) {
    if (static_cast<int>(level) < Threshold().load()) return;
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(level, component, text);
        return;
    }
    std::fprintf(stderr, "%s: %.*s: %.*s\n", LevelName(level), static_cast<int>(component.size()),
                 component.data(), static_cast<int>(text.size()), text.data());
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(Sink(), std::move(sink));
}

void SetLogThreshold(LogLevel level) {
    Threshold().store(static_cast<int>(level));
}

}  // namespace qvx
