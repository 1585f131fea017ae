// qvxctl services through its library entry point: the store's services by name with their type,
// start type and state as the service control manager reports them.
#include "tools/qvxctl/services_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/session.h"
#include "platform/win32/service_manager.h"
#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

class ServicesCommandTest : public ::testing::Test {
  protected:
    ServicesCommandTest() { EXPECT_EQ(reg::Store::OpenInMemory(&store_), ERROR_SUCCESS); }

    void SetDword(const std::string& service, const char* name, DWORD number) {
        reg::Session session(*store_, reg::LocalSystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(
            session.CreateKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + service,
                              KEY_SET_VALUE, &key, nullptr),
            ERROR_SUCCESS);
        const std::uint8_t data[4] = {static_cast<std::uint8_t>(number), 0, 0, 0};
        ASSERT_EQ(session.SetValue(key, name, REG_DWORD, data), ERROR_SUCCESS);
        session.CloseKey(key);
    }
    void AddService(const std::string& name, DWORD type, DWORD start) {
        SetDword(name, "Type", type);
        SetDword(name, "Start", start);
    }

    std::unique_ptr<reg::Store> store_;
};

TEST_F(ServicesCommandTest, ListsEachServiceWithItsStartAndState) {
    AddService("QvxTch", 1, 1);
    AddService("Beep", 1, 3);
    AddService("qvxi8042", 1, 4);
    AddService("QvxSvc", 0x10, 2);
    SetDword("Serial\\Parameters", "Unused", 1);  // a key without Type is no service
    ASSERT_EQ(win::RecordHostedServices(*store_, static_cast<DWORD>(getpid()), {"QvxTch"}),
              ERROR_SUCCESS);
    std::ostringstream out, err;
    EXPECT_EQ(RunServices({}, *store_, out, err), kExitOk);
    EXPECT_EQ(out.str(),
              "NAME      TYPE           START      STATE\n"
              "Beep      kernel driver  demand     stopped\n"
              "qvxi8042  kernel driver  disabled   stopped\n"
              "QvxSvc    own process    automatic  stopped\n"
              "QvxTch    kernel driver  system     running\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(ServicesCommandTest, TakesNoArguments) {
    std::ostringstream out, err;
    const std::vector<std::string> args = {"QvxTch"};
    EXPECT_EQ(RunServices(args, *store_, out, err), kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "qvxctl: unknown argument \"QvxTch\"\nusage: qvxctl services\n");
}

}  // namespace
}  // namespace qvx::ctl
