// Byte-by-byte decoder of the controller's stream: separates framed command replies from 5-byte
// touch reports and resynchronises after framing errors by dropping bytes.
#pragma once

#include <array>
#include <cstdint>

#include "engine/coordinates.h"
#include "engine/engine_callbacks.h"
#include "engine/reply_capture.h"

namespace engine {

// One touch report as the controller sent it.
struct RawReport {
    RawPoint point;
    bool touching = false;
    std::uint32_t kind = 0;  // 1 when status bit 5 is clear, 0 when it is set
    friend bool operator==(const RawReport&, const RawReport&) = default;
};

class Decoder {
  public:
    static constexpr std::uint32_t kReportSize = 5;
    static constexpr std::uint32_t kSkipAfterError = 50;
    // Surplus bytes behind a report are counted in the index up to this bound.
    static constexpr std::uint32_t kIndexLimit = 255;

    enum class Outcome : std::uint8_t { none, report, diagnostic, reply_complete };
    struct Step {
        Outcome outcome = Outcome::none;
        Diagnostic diagnostic = Diagnostic::reentered;  // meaningful for Outcome::diagnostic
        RawReport report;                               // meaningful for Outcome::report
    };

    // Handles one byte by the first rule that applies: skipping, reply text, report bytes, idle.
    Step push(std::uint8_t byte);
    // How many bytes the next read should ask for.
    std::uint32_t bytes_wanted() const;
    // Drops the report and reply in progress and any pending skip; a capture stays armed.
    void reset();

    ReplyCapture& capture() { return capture_; }
    const ReplyCapture& capture() const { return capture_; }
    std::uint32_t index() const { return index_; }
    std::uint32_t skip_count() const { return skip_; }

  private:
    Step push_reply_byte(std::uint8_t byte);
    Step push_report_byte(std::uint8_t byte);
    Step push_idle_byte(std::uint8_t byte);
    Step reply_overflow();
    void start_report(std::uint8_t header);
    Step held_report() const;

    std::uint8_t header_ = 0;
    std::array<std::uint8_t, kReportSize - 1> data_{};
    std::uint32_t index_ = 0;  // 0 idle; 1 to 5 report bytes so far; above 5 surplus bytes
    bool liftoff_report_ = false;
    std::uint32_t skip_ = 0;
    ReplyCapture capture_;
};

}  // namespace engine
