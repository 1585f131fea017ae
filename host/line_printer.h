// Whole lines to one stream from any thread, each flushed at once: the host's standard output is
// read line by line through a pipe (by a test, or by whoever runs it).
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace qvx::host {

class LinePrinter {
  public:
    explicit LinePrinter(std::FILE* out) : out_(out) {}
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    void Print(std::string_view line);

  private:
    std::mutex mutex_;
    std::FILE* out_;  // guarded by mutex_
};

}  // namespace qvx::host
