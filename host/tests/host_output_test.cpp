// What the start-up report says about the outputs that the mode leaves out: each says which
// option left it out, so a user reading "printed only" knows why.
#include "host/host_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/clock.h"

namespace qvx::host {
namespace {

struct ModeCase {
    const char* name;
    OutputMode mode;
    std::string beep_choice;
};

const ModeCase kModes[] = {
    {"Print", OutputMode::kPrint, "printed only (--output print)"},
    {"XDisplay", OutputMode::kXDisplay, "printed only (--output x sends only the pointer)"},
};

class BeepChoice : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BeepChoice, SaysWhichOptionLeftTheSpeakerOut) {
    RealClock clock;
    LinePrinter printer(stdout);
    HostOutput output(clock, GetParam().mode, printer);
    EXPECT_EQ(output.beep_choice(), GetParam().beep_choice);
}

INSTANTIATE_TEST_SUITE_P(HostOutput, BeepChoice, ::testing::ValuesIn(kModes),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(HostOutput, PrintModeLeavesThePointerOutSayingSo) {
    RealClock clock;
    LinePrinter printer(stdout);
    HostOutput output(clock, OutputMode::kPrint, printer);
    EXPECT_EQ(output.pointer_choice(), "printed only (--output print)");
}

}  // namespace
}  // namespace qvx::host
