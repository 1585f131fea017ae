// The printing sinks: one flushed line per record or beep, and the same record or beep handed on
// to the sink that acts on it.
#include "host/echo_sinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backends/recording_beep_sink.h"
#include "platform/backends/recording_pointer_sink.h"
#include "platform/base/clock.h"

namespace qvx::host {
namespace {

// What a LinePrinter wrote, read back from a memory stream.
class Printed {
  public:
    Printed() : stream_(open_memstream(&buffer_, &size_)), printer_(stream_) {}
    ~Printed() {
        std::fclose(stream_);
        std::free(buffer_);
    }
    LinePrinter& printer() { return printer_; }
    // Lines are flushed as they are printed, so the buffer holds them without a close.
    std::string text() const { return std::string(buffer_, size_); }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
    LinePrinter printer_;
};

constexpr std::uint16_t kAbs = backends::kPointerAbsolute | backends::kPointerVirtualDesktop;
using backends::kLeftButtonDown;
using backends::kLeftButtonUp;
using backends::kRightButtonDown;
using backends::kRightButtonUp;

struct StrokeCase {
    const char* name;
    std::vector<backends::PointerRecord> records;
    std::string lines;
};

// Each line says what a person holding the pointer would: which buttons are down after the
// record, and what the record did to them.
const StrokeCase kStrokes[] = {
    {"ATapAndADrag",
     {{kAbs, kLeftButtonDown, 32768, 16384},
      {kAbs, kLeftButtonUp, 32768, 16384},
      {kAbs, kLeftButtonDown, 100, 200},
      {kAbs, 0, 300, 200},
      {kAbs, kLeftButtonUp, 300, 200},
      {kAbs, 0, 0, 65535}},
     "pointer at x=32768 y=16384 left=down (pressed)\n"
     "pointer at x=32768 y=16384 left=up (released)\n"
     "pointer at x=100 y=200 left=down (pressed)\n"
     "pointer at x=300 y=200 left=down\n"
     "pointer at x=300 y=200 left=up (released)\n"
     "pointer at x=0 y=65535 left=up\n"},
    {"TheRightButtonShowsWhileItIsDown",
     {{kAbs, kRightButtonDown, 1, 2},
      {kAbs, 0, 3, 4},
      {kAbs, kRightButtonUp, 3, 4},
      {kAbs, 0, 5, 6}},
     "pointer at x=1 y=2 left=up right=down (pressed)\n"
     "pointer at x=3 y=4 left=up right=down\n"
     "pointer at x=3 y=4 left=up right=up (released)\n"
     "pointer at x=5 y=6 left=up\n"},
    {"BothButtonsAndAClickInOneRecord",
     {{kAbs, kLeftButtonDown, 7, 8},
      {kAbs, kRightButtonDown | kRightButtonUp, 7, 8},
      {kAbs, kLeftButtonUp, 7, 8}},
     "pointer at x=7 y=8 left=down (pressed)\n"
     "pointer at x=7 y=8 left=down right=up (clicked)\n"
     "pointer at x=7 y=8 left=up (released)\n"},
    {"ARelativeRecordMovesBy", {{0, 0, -3, 5}}, "pointer by x=-3 y=5 left=up\n"},
};

class EchoStrokes : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(EchoStrokes, PrintTheHeldButtonsAndHandEachRecordOn) {
    Printed printed;
    backends::RecordingPointerSink desktop;
    EchoPointerSink sink(printed.printer(), &desktop);
    for (const backends::PointerRecord& record : GetParam().records)
        sink.deliver(record);
    EXPECT_EQ(printed.text(), GetParam().lines);
    EXPECT_EQ(desktop.records(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(EchoSinks, EchoStrokes, ::testing::ValuesIn(kStrokes),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(EchoSinks, PrintABeepLineAndSoundItOn) {
    VirtualClock clock;
    Printed printed;
    backends::RecordingBeepSink speaker(clock);
    EchoBeepSink sink(printed.printer(), &speaker);
    sink.beep(1000, 50);
    EXPECT_EQ(printed.text(), "beep 1000 Hz 50 ms\n");
    ASSERT_EQ(speaker.beeps().size(), 1u);
    EXPECT_EQ(speaker.beeps()[0].frequency_hz, 1000u);
    EXPECT_EQ(speaker.beeps()[0].duration_ms, 50u);
}

TEST(EchoSinks, PrintOnlyWhenNothingActsOnThem) {
    Printed printed;
    EchoPointerSink pointer(printed.printer(), nullptr);
    EchoBeepSink beep(printed.printer(), nullptr);
    pointer.deliver({backends::kPointerAbsolute, backends::kLeftButtonDown, 1, 2});
    beep.beep(2000, 10);
    EXPECT_EQ(printed.text(),
              "pointer at x=1 y=2 left=down (pressed)\n"
              "beep 2000 Hz 10 ms\n");
}

}  // namespace
}  // namespace qvx::host
