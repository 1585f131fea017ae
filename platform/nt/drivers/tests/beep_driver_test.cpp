// The beep device: beeps reach the sink with the time they were asked for; a short record, a
// frequency no speaker sounds and an unknown code are refused.
#include <gtest/gtest.h>

#include "platform/backends/recording_beep_sink.h"
#include "platform/nt/drivers/beep_control_codes.h"
#include "platform/nt/drivers/beep_driver.h"
#include "platform/nt/drivers/tests/driver_fixture.h"

namespace qvx::drivers::testing {
namespace {

using namespace nt;
using std::chrono::milliseconds;

// One row of the table: the control code and input bytes sent on the first handle, the status the
// device must return, and whether exactly one beep must then reach the sink.
struct BeepCase {
    const char* name;
    ULONG code;
    std::vector<std::uint8_t> input;
    NTSTATUS expected;
    bool sounds;
};

// Frequencies 37 and 32767 are the accepted edges and 36 and 32768 the refused values just outside
// them; the all-zero record is accepted and recorded like any other beep. Every refused row
// expects the sink to stay empty.
const BeepCase kBeeps[] = {
    {"AClick", IOCTL_BEEP_SET, AsBytes(BEEP_SET_PARAMETERS{1000, 55}), STATUS_SUCCESS, true},
    {"LowestTone", IOCTL_BEEP_SET, AsBytes(BEEP_SET_PARAMETERS{37, 10}), STATUS_SUCCESS, true},
    {"HighestTone", IOCTL_BEEP_SET, AsBytes(BEEP_SET_PARAMETERS{32767, 10}), STATUS_SUCCESS, true},
    {"Silence", IOCTL_BEEP_SET, AsBytes(BEEP_SET_PARAMETERS{0, 0}), STATUS_SUCCESS, true},
    {"TooLow", IOCTL_BEEP_SET, AsBytes(BEEP_SET_PARAMETERS{36, 10}), STATUS_INVALID_PARAMETER,
     false},
    {"TooHigh", IOCTL_BEEP_SET, AsBytes(BEEP_SET_PARAMETERS{32768, 10}), STATUS_INVALID_PARAMETER,
     false},
    {"ShortRecord", IOCTL_BEEP_SET, {0xE8, 0x03, 0, 0}, STATUS_INVALID_PARAMETER, false},
    {"UnknownCode", CTL_CODE(FILE_DEVICE_BEEP, 1, METHOD_BUFFERED, FILE_ANY_ACCESS),
     AsBytes(BEEP_SET_PARAMETERS{1000, 55}), STATUS_INVALID_DEVICE_REQUEST, false},
};

class BeepRequests : public DriverTest, public ::testing::WithParamInterface<BeepCase> {};

TEST_P(BeepRequests, ReachTheSinkOrAreRefused) {
    const BeepCase& c = GetParam();
    backends::RecordingBeepSink sink(clock_);
    DRIVER_OBJECT* driver = nullptr;
    ASSERT_EQ(LoadBeepDriver(*kernel_, sink, &driver), STATUS_SUCCESS);
    Keep(driver);
    // The virtual clock runs 250 ms before the request, so the 250 ms in the expected record shows
    // the sink stamps a beep with the clock's time of the request.
    clock_.run_for(milliseconds(250));
    HANDLE beep = nullptr;
    ASSERT_EQ(process().CreateFile(kBeepDeviceName, 0, 0, &beep), STATUS_SUCCESS);
    // Shared: a second caller may beep too.
    HANDLE second = nullptr;
    ASSERT_EQ(process().CreateFile(kBeepDeviceName, 0, 0, &second), STATUS_SUCCESS);
    // No output buffer is passed; only the status is checked here, and the sink is checked below.
    EXPECT_EQ(process().DeviceIoControl(beep, c.code, c.input, {}).status, c.expected);
    if (c.sounds) {
        // The expected frequency and duration come from the row's own input bytes, so a new
        // sounding row needs no separate expectation.
        const auto record = FromBytes<BEEP_SET_PARAMETERS>(c.input);
        EXPECT_EQ(sink.beeps(), (std::vector<backends::RecordedBeep>{
                                    {milliseconds(250), record.Frequency, record.Duration}}));
    } else {
        EXPECT_TRUE(sink.beeps().empty());
    }
    // Both handles are closed before the fixture unloads the driver.
    process().CloseHandle(second);
    process().CloseHandle(beep);
}

// Each row's name becomes the instantiated test's name.
INSTANTIATE_TEST_SUITE_P(Beep, BeepRequests, ::testing::ValuesIn(kBeeps),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::drivers::testing
