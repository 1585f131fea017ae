// The printing sinks: one flushed line per record or beep, and the same record or beep handed on
// to the sink that acts on it.
#include "host/echo_sinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

TEST(EchoSinks, PrintAPointerLineAndHandTheRecordOn) {
    Printed printed;
    backends::RecordingPointerSink desktop;
    EchoPointerSink sink(printed.printer(), &desktop);
    const backends::PointerRecord press{
        backends::kPointerAbsolute | backends::kPointerVirtualDesktop, backends::kLeftButtonDown,
        32768, 16384};
    const backends::PointerRecord move{backends::kPointerAbsolute, 0, 0, 65535};
    sink.deliver(press);
    sink.deliver(move);
    EXPECT_EQ(printed.text(),
              "pointer at x=32768 y=16384 buttons=left-down\n"
              "pointer at x=0 y=65535 buttons=none\n");
    EXPECT_EQ(desktop.records(), (std::vector{press, move}));
}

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
    pointer.deliver({backends::kPointerAbsolute, backends::kRightButtonUp, 1, 2});
    beep.beep(2000, 10);
    EXPECT_EQ(printed.text(),
              "pointer at x=1 y=2 buttons=right-up\n"
              "beep 2000 Hz 10 ms\n");
}

}  // namespace
}  // namespace qvx::host
