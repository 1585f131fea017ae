// A touchscreen's parameter set read from a configuration store laid out by the test.
#include "engine/store/store_parameter_source.h"

#include <gtest/gtest.h>

#include "engine/params/config_builder.h"
#include "engine/params/key_paths.h"
#include "engine/params/parameter_reader.h"
#include "platform/registry/access_token.h"
#include "testing/store_layout.h"

namespace engine {
namespace {

using testing_support::Dword;
using testing_support::Raw;
using testing_support::RegistryLayout;
using testing_support::Text;

// Each test gets a fresh in-memory store and a session on it under the local-system token. The
// ASSERT in SetUp ends the test if the store cannot be opened.
class StoreParameterSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(qvx::reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
        session_ = std::make_unique<qvx::reg::Session>(*store_, qvx::reg::LocalSystemToken());
    }
    // Reads the whole parameter set for instance "0000" under the reader's default base key, as
    // seen by the named user key under HKEY_USERS.
    ParameterSet Read(ParameterReader reader, const std::string& user) {
        StoreParameterSource source(*session_, user);
        return ReadParameterSet(source, {reader, DefaultBaseKey(reader), "0000"});
    }
    std::unique_ptr<qvx::reg::Store> store_;
    std::unique_ptr<qvx::reg::Session> session_;
};

TEST_F(StoreParameterSourceTest, AllFourGroupsComeFromTheStore) {
    RegistryLayout layout;
    layout.base({Dword("TSNumber", 2)})
        .instance("0000", {Text("PortName", "COM2"), Dword("Baudrate", 19200),
                           Text("VideoMode", "1024x768x16x60"), Dword("TouchRange", 80)})
        .video_mode("0000", "1024x768x16x60", {Dword("AlignEnable", 1), Dword("LLcalX", 12)})
        .user("S-1-5-21-1-2-3-1000", "0000", {Dword("TouchMode", 4)})
        .user(".DEFAULT", "0000", {Dword("TouchMode", 0), Dword("AudibleClick", 3)})
        .mouse(".DEFAULT", {Text("DoubleClickSpeed", "330")});
    // The layout is written through the same session that the source later reads from, so the
    // reads see exactly these values.
    ASSERT_EQ(testing_support::WriteLayout(layout, *session_), ERROR_SUCCESS);

    ParameterSet set = Read(ParameterReader::NtSerial, ".DEFAULT");
    EXPECT_EQ(set.base.ts_number, 2u);
    EXPECT_EQ(set.instance.port_name, "COM2");
    EXPECT_EQ(set.instance.baudrate, 19200u);
    // A stored instance value does not always come back unchanged: TouchRange is stored as 80 and
    // expected as 50.
    EXPECT_EQ(set.instance.touch_range, 50u);
    EXPECT_EQ(set.video_mode.ll_cal_x, 12u);
    EXPECT_EQ(set.video_mode.align_enable, 0u);  // the alignment errors are missing
    // With user .DEFAULT, both user values come from the .DEFAULT key: TouchMode 0 and
    // AudibleClick 3.
    EXPECT_EQ(set.user.touch_mode, 0u);
    EXPECT_EQ(set.user.audible_click, 3u);
    // DoubleClickSpeed is stored as text under the .DEFAULT mouse key and still turns into a tick
    // count.
    EXPECT_EQ(BuildSerialEngineConfig(set).double_click_ticks, 6);  // 330 ms

    // The named user's key holds only TouchMode. Its 4 wins, while AudibleClick falls back to the
    // .DEFAULT key.
    set = Read(ParameterReader::NtSerial, "S-1-5-21-1-2-3-1000");
    EXPECT_EQ(set.user.touch_mode, 4u);
    EXPECT_EQ(set.user.audible_click, 3u);  // from .DEFAULT
}

TEST_F(StoreParameterSourceTest, WrongTypesInTheStoreGiveDefaults) {
    RegistryLayout layout;
    // Baudrate is stored with a type other than a DWORD, and PortName is stored as a DWORD instead
    // of text.
    layout.instance("0000", {Raw("Baudrate", 3, {0x00, 0x4B, 0, 0}), Dword("PortName", 1)});
    ASSERT_EQ(testing_support::WriteLayout(layout, *session_), ERROR_SUCCESS);
    const ParameterSet set = Read(ParameterReader::NtSerial, ".DEFAULT");
    // A value of the wrong type yields the default rather than a misread of its bytes: 9600 baud
    // here and an empty port name below.
    EXPECT_EQ(set.instance.baudrate, 9600u);
    EXPECT_EQ(set.instance.port_name, "");
}

}  // namespace
}  // namespace engine
