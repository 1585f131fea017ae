// The driver's registry reads through the kernel: which key each root names, values of any
// length, and the user values a reload requested by a user program sees.
#include <gtest/gtest.h>

#include "drivers/qvxtch/kernel_parameter_source.h"
#include "drivers/qvxtch/qvxtch_control.h"
#include "drivers/qvxtch/tests/qvxtch_fixture.h"

namespace qvxtch::testing {
namespace {

using engine::ReadStatus;
using engine::RegistryRoot;
using testing_support::Dword;
using testing_support::RegistryLayout;
using testing_support::Text;

// The key under a user root where layout.user(..., "0000", ...) places values, as the cases below
// read them back.
constexpr const char* kUserKey = "Control Panel\\QvxTch\\0000";

// A non-empty text means a REG_SZ is expected; an empty text means a REG_DWORD holding dword, so a
// row cannot express an empty string value.
struct ReadCase {
    const char* name;
    RegistryRoot root;
    const char* key;
    const char* value;
    ReadStatus status;
    std::string text;  // REG_SZ
    std::uint32_t dword;
};

// 300 characters: 600 bytes of UTF-16, past the first query's 256-byte buffer.
const std::string kLongText(300, 'v');

class KernelParameterSourceTest : public QvxTchTest,
                                  public ::testing::WithParamInterface<ReadCase> {
  protected:
    // SwapMouseButton exists only for .DEFAULT and AudibleFreq only for the one SID user, so a
    // read that finds either one shows which user's key was used.
    void SetUp() override {
        RegistryLayout layout;
        layout.add("HKLM\\Software\\QvxTests", {Text("Short", "800x600"), Text("Long", kLongText),
                                                Dword("Number", 0x12345678)});
        layout.user(".DEFAULT", "0000", {Dword("SwapMouseButton", 1)});
        layout.user("S-1-5-21-7-1001", "0000", {Dword("AudibleFreq", 2500)});
        WriteRegistry(layout);
    }
};

TEST_P(KernelParameterSourceTest, ReadsTheValueUnderItsRoot) {
    const ReadCase& c = GetParam();
    KernelParameterSource source;  // on this thread: a system thread at passive level
    const engine::ReadResult result = source.read(c.root, c.key, c.value);
    ASSERT_EQ(result.status, c.status);
    if (c.status != ReadStatus::Found) return;
    if (!c.text.empty()) {
        EXPECT_EQ(result.value.type, engine::kRegSz);
        EXPECT_EQ(result.value.text, c.text);
    } else {
        EXPECT_EQ(result.value.type, engine::kRegDword);
        // A DWORD comes back as its four little-endian bytes: 0x12345678 is 78 56 34 12.
        EXPECT_EQ(result.value.data,
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.dword),
                                             static_cast<std::uint8_t>(c.dword >> 8),
                                             static_cast<std::uint8_t>(c.dword >> 16),
                                             static_cast<std::uint8_t>(c.dword >> 24)}));
    }
}

// A missing key and a missing value are told apart; CurrentUser from this system thread lands on
// .DEFAULT, and AudibleFreq, set only for the SID user, is absent there.
const ReadCase kReadCases[] = {
    {"short text", RegistryRoot::LocalMachine, "Software\\QvxTests", "Short", ReadStatus::Found,
     "800x600", 0},
    {"text longer than the first buffer", RegistryRoot::LocalMachine, "Software\\QvxTests", "Long",
     ReadStatus::Found, kLongText, 0},
    {"number", RegistryRoot::LocalMachine, "Software\\QvxTests", "Number", ReadStatus::Found, "",
     0x12345678},
    {"missing value", RegistryRoot::LocalMachine, "Software\\QvxTests", "Absent",
     ReadStatus::ValueMissing, "", 0},
    {"missing key", RegistryRoot::LocalMachine, "Software\\QvxAbsent", "Short",
     ReadStatus::KeyMissing, "", 0},
    {"the default user", RegistryRoot::DefaultUser, kUserKey, "SwapMouseButton", ReadStatus::Found,
     "", 1},
    {"a system thread's own user is the default user", RegistryRoot::CurrentUser, kUserKey,
     "SwapMouseButton", ReadStatus::Found, "", 1},
    {"another user's values are not the default user's", RegistryRoot::DefaultUser, kUserKey,
     "AudibleFreq", ReadStatus::ValueMissing, "", 0},
};
INSTANTIATE_TEST_SUITE_P(Values, KernelParameterSourceTest, ::testing::ValuesIn(kReadCases),
                         CaseNamed());

// A reload asked for by a user program reads that user's values, and for each value the user
// lacks, the default user's.
TEST_F(QvxTchTest, AReloadByAUserReadsTheUsersValuesThenTheDefaultUsers) {
    sim::Controller& controller = AddController(1);
    RegistryLayout layout = OneTouchscreen();
    // The default user gives both values and the tool's user only AudibleFreq, so each result
    // shows where it came from.
    layout.user(".DEFAULT", "0000", {Dword("SwapMouseButton", 1), Dword("AudibleFreq", 800)});
    Boot(layout);
    RunUntilStarted();
    RegistryLayout own;
    own.user("S-1-5-21-7-1001", "0000", {Dword("AudibleFreq", 2500)});
    WriteRegistry(own);

    // The reload is requested by a process running as that SID, through its own handle to the
    // control device.
    nt::UserProcess tool(*kernel_, "tool", "S-1-5-21-7-1001");
    HANDLE handle = nullptr;
    ASSERT_EQ(tool.CreateFile(u"\\\\.\\QvxTch0", nt::GENERIC_READ | nt::GENERIC_WRITE, 0, &handle),
              STATUS_SUCCESS);
    EXPECT_EQ(tool.DeviceIoControl(handle, IOCTL_QVX_RELOAD, {}, {}).status, STATUS_SUCCESS);
    EXPECT_EQ(tool.CloseHandle(handle), STATUS_SUCCESS);

    // The user's key is read first with a fallback per value, not per key: the swap comes from
    // .DEFAULT, while the frequency is the user's 2500 rather than 800.
    Tap(controller);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[0].button_flags, qvx::backends::kRightButtonDown);  // .DEFAULT's
    ASSERT_EQ(beeps_.beeps().size(), 1u);
    EXPECT_EQ(beeps_.beeps()[0].frequency_hz, 2500u);  // the user's own
}

}  // namespace
}  // namespace qvxtch::testing
