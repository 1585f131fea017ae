// What a TouchEngine hands to its driver: pointer events, click sounds, diagnostics and the end
// of a reply capture, through plain callbacks that carry the driver's opaque user value.
#pragma once

#include <cstdint>

namespace engine {

enum class PointerType : std::uint32_t {
    press = 1,
    drag = 2,  // move while pressed
    release = 3,
    move = 4,
};

enum class Diagnostic : std::uint32_t {
    incomplete_set_up = 1,       // set up without its pointer or beep callback
    unexpected_reply_start = 2,  // 0x01 received while no command is waiting
    reply_overflow = 3,          // reply longer than its buffer
    stray_byte = 4,              // bit 7 clear, not 0x01, outside any report or reply
    broken_report = 5,           // new header while the report in progress was not 5 bytes
    liftoff_without_touch = 6,   // lift-off report while not touching
    reentered = 7,               // decoder or tick entered while already running
};

inline constexpr std::uint32_t kDiagnosticCodeLimit = 8;  // codes are 1 to 7

// How a reply capture ended.
enum class ReplyResult : std::uint32_t {
    complete = 0,  // the framed reply arrived
    given_up = 1,  // the wait ran out
};

// X and Y are desktop units (0 to 65535), already scaled to the touchscreen's extent.
using PointerCallback = void (*)(void* user, PointerType type, std::uint32_t kind, std::uint16_t x,
                                 std::uint16_t y);
using BeepCallback = void (*)(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms);
using DiagnosticHook = void (*)(void* user, Diagnostic code);
// Called when a capture ends by its reply or by the tick's time-out (not when the command
// exchange disarms it). Optional: the exchange polls the capture anyway.
using CaptureHook = void (*)(void* user, ReplyResult result);

struct EngineCallbacks {
    void* user = nullptr;
    PointerCallback pointer = nullptr;
    BeepCallback beep = nullptr;
    DiagnosticHook diagnostic = nullptr;
    CaptureHook capture_ended = nullptr;
};

}  // namespace engine
