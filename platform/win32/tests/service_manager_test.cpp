// The service control manager: the values a new service's key gets and its tag, changes that
// keep fields, stops through the host that runs the driver, deletion at the last close, who may
// do what, and the answers for services that are or are not there.
#include "platform/win32/service_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/registry/session.h"
#include "platform/win32/last_error.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

using qvx::reg::RegValue;

constexpr const char* kQvxTchKey = "SYSTEM\\CurrentControlSet\\Services\\QvxTch";

RegValue Dword(DWORD number) {
    RegValue value{REG_DWORD, std::vector<std::uint8_t>(4)};
    qvx::StoreLe32(value.data.data(), number);
    return value;
}

RegValue Text(std::string_view text, DWORD type = REG_SZ) {
    RegValue value{type, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

// A host that runs the services named in `running`.
class FakeHost : public ServiceHost {
  public:
    bool IsRunning(std::string_view service) override {
        return running.count(std::string(service)) != 0;
    }
    DWORD Stop(std::string_view service) override {
        stopped.emplace_back(service);
        if (refusal != ERROR_SUCCESS) return refusal;
        running.erase(std::string(service));
        return ERROR_SUCCESS;
    }
    std::set<std::string> running;
    std::vector<std::string> stopped;
    DWORD refusal = ERROR_SUCCESS;
};

// Registers a host for the scope's life.
class HostScope {
  public:
    HostScope(qvx::reg::Store& store, ServiceHost& host) : store_(store) {
        SetServiceHost(store, &host);
    }
    ~HostScope() { SetServiceHost(store_, nullptr); }

  private:
    qvx::reg::Store& store_;
};

class ServiceManagerTest : public ::testing::Test {
  protected:
    ServiceManagerTest() : system_(machine_.SystemProcess()), scope_(*system_) {}

    // Every value of a key, by name.
    std::map<std::string, RegValue> Values(const char* key_path) {
        qvx::reg::Session session(machine_.store(), qvx::reg::LocalSystemToken());
        std::map<std::string, RegValue> values;
        HKEY key = nullptr;
        if (session.OpenKey(HKEY_LOCAL_MACHINE, key_path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return values;
        std::string name;
        RegValue value;
        for (DWORD i = 0; session.EnumValue(key, i, &name, &value) == ERROR_SUCCESS; ++i)
            values[name] = value;
        session.CloseKey(key);
        return values;
    }
    bool KeyExists(const char* key_path) {
        qvx::reg::Session session(machine_.store(), qvx::reg::LocalSystemToken());
        HKEY key = nullptr;
        if (session.OpenKey(HKEY_LOCAL_MACHINE, key_path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        session.CloseKey(key);
        return true;
    }
    void SetValue(const std::string& key_path, const char* name, const RegValue& value) {
        qvx::reg::Session session(machine_.store(), qvx::reg::LocalSystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(session.CreateKey(HKEY_LOCAL_MACHINE, key_path, KEY_SET_VALUE, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(session.SetValue(key, name, value.type, value.data), ERROR_SUCCESS);
        session.CloseKey(key);
    }
    // QvxTch as the installation creates it: a kernel driver of "Pointer Port", system start.
    SC_HANDLE CreateQvxTch(SC_HANDLE manager, DWORD* tag) {
        return CreateService(manager, "QvxTch", "QvxTch", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                             SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL,
                             "System32\\DRIVERS\\qvxtch.sys", "Pointer Port", tag, nullptr, nullptr,
                             nullptr);
    }
    void ExpectFailure(BOOL result, DWORD error) {
        EXPECT_EQ(result, FALSE);
        EXPECT_EQ(GetLastError(), error);
    }
    void ExpectNoHandle(SC_HANDLE handle, DWORD error) {
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(GetLastError(), error);
    }

    testing::TestMachine machine_;
    std::unique_ptr<Process> system_;
    ProcessScope scope_;
};

TEST_F(ServiceManagerTest, CreateWritesTheServiceKeyAndAnExistingOneIsRefused) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    DWORD tag = 0;
    SC_HANDLE service = CreateQvxTch(manager, &tag);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(tag, 1u);
    const std::map<std::string, RegValue> expected = {
        {"Type", Dword(1)},
        {"Start", Dword(1)},
        {"ErrorControl", Dword(1)},
        {"ImagePath", Text("System32\\DRIVERS\\qvxtch.sys", REG_EXPAND_SZ)},
        {"Group", Text("Pointer Port")},
        {"Tag", Dword(1)},
        {"DisplayName", Text("QvxTch")},
    };
    EXPECT_EQ(Values(kQvxTchKey), expected);

    ExpectNoHandle(CreateQvxTch(manager, nullptr), ERROR_SERVICE_EXISTS);
    ExpectNoHandle(CreateService(manager, "qvxtch", nullptr, SERVICE_ALL_ACCESS,
                                 SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 "x.sys", nullptr, nullptr, nullptr, nullptr, nullptr),
                   ERROR_SERVICE_EXISTS);
    // Service handles are no kernel-object handles.
    ExpectFailure(CloseHandle(reinterpret_cast<HANDLE>(service)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CloseServiceHandle(service), TRUE);
    EXPECT_EQ(CloseServiceHandle(manager), TRUE);
    ExpectFailure(CloseServiceHandle(manager), ERROR_INVALID_HANDLE);
}

// A requested tag is the lowest number from 1 that no other service of the group holds.
TEST_F(ServiceManagerTest, TagsAreTheLowestFreeInTheGroup) {
    const std::string services(kServicesKey);
    for (const auto& [name, group, tag] :
         {std::tuple{"Sermouse", "Pointer Port", 1}, std::tuple{"Inport", "pointer port", 3},
          std::tuple{"Kbd", "Keyboard Port", 2}}) {
        SetValue(services + "\\" + name, "Type", Dword(1));
        SetValue(services + "\\" + name, "Group", Text(group));
        SetValue(services + "\\" + name, "Tag", Dword(tag));
    }
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    DWORD tag = 0;
    SC_HANDLE first = CreateQvxTch(manager, &tag);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tag, 2u);
    SC_HANDLE second =
        CreateService(manager, "QvxTch2", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                      SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, "x.sys", "Pointer Port", &tag,
                      nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tag, 4u);
    // A service changing its group may take a number it held itself.
    EXPECT_EQ(
        ChangeServiceConfig(first, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                            "Keyboard Port", &tag, nullptr, nullptr, nullptr, nullptr),
        TRUE);
    EXPECT_EQ(tag, 1u);
    CloseServiceHandle(first);
    CloseServiceHandle(second);
    CloseServiceHandle(manager);
}

struct RefusalCase {
    const char* name;
    const char* service_name;
    const char* display_name;
    DWORD type;
    DWORD start;
    DWORD error_control;
    const char* group;
    bool tag;
    DWORD error;
};

const RefusalCase kRefusals[] = {
    {"BootStartOfAProcess", "Svc", nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START,
     SERVICE_ERROR_NORMAL, nullptr, false, ERROR_INVALID_PARAMETER},
    {"SystemStartOfAProcess", "Svc", nullptr, SERVICE_WIN32_SHARE_PROCESS, SERVICE_SYSTEM_START,
     SERVICE_ERROR_NORMAL, nullptr, false, ERROR_INVALID_PARAMETER},
    {"InteractiveDriver", "Svc", nullptr, SERVICE_KERNEL_DRIVER | SERVICE_INTERACTIVE_PROCESS,
     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, nullptr, false, ERROR_INVALID_PARAMETER},
    {"TwoDriverTypes", "Svc", nullptr, SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER,
     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, nullptr, false, ERROR_INVALID_PARAMETER},
    {"StartBeyondDisabled", "Svc", nullptr, SERVICE_KERNEL_DRIVER, 5, SERVICE_ERROR_NORMAL, nullptr,
     false, ERROR_INVALID_PARAMETER},
    {"ErrorControlBeyondCritical", "Svc", nullptr, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, 4,
     nullptr, false, ERROR_INVALID_PARAMETER},
    {"TagWithoutAGroup", "Svc", nullptr, SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
     SERVICE_ERROR_NORMAL, nullptr, true, ERROR_INVALID_PARAMETER},
    {"EmptyName", "", nullptr, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
     nullptr, false, ERROR_INVALID_NAME},
    {"NameWithABackslash", "Qvx\\Tch", nullptr, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
     SERVICE_ERROR_NORMAL, nullptr, false, ERROR_INVALID_NAME},
    {"DisplayNameOfAnother", "Svc", "qvxtch", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
     SERVICE_ERROR_NORMAL, nullptr, false, ERROR_DUPLICATE_SERVICE_NAME},
};

class CreateRefusals : public ServiceManagerTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CreateRefusals, WriteNothing) {
    const RefusalCase& c = GetParam();
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE qvxtch = CreateQvxTch(manager, nullptr);
    ASSERT_NE(qvxtch, nullptr);
    DWORD tag = 0;
    ExpectNoHandle(CreateService(manager, c.service_name, c.display_name, SERVICE_ALL_ACCESS,
                                 c.type, c.start, c.error_control, "x.sys", c.group,
                                 c.tag ? &tag : nullptr, nullptr, nullptr, nullptr),
                   c.error);
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Svc"));
    CloseServiceHandle(qvxtch);
    CloseServiceHandle(manager);
}

INSTANTIATE_TEST_SUITE_P(ServiceManager, CreateRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ServiceManagerTest, ChangeKeepsWhatSaysNoChange) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateQvxTch(manager, nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(ChangeServiceConfig(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              TRUE);
    std::map<std::string, RegValue> expected = {
        {"Type", Dword(1)},
        {"Start", Dword(4)},
        {"ErrorControl", Dword(1)},
        {"ImagePath", Text("System32\\DRIVERS\\qvxtch.sys", REG_EXPAND_SZ)},
        {"Group", Text("Pointer Port")},
        {"DisplayName", Text("QvxTch")},
    };
    EXPECT_EQ(Values(kQvxTchKey), expected);
    EXPECT_EQ(ChangeServiceConfig(service, SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                  SERVICE_ERROR_CRITICAL, "System32\\DRIVERS\\other.sys", nullptr,
                                  nullptr, nullptr, nullptr, nullptr, "Touch"),
              TRUE);
    expected["Start"] = Dword(1);
    expected["ErrorControl"] = Dword(3);
    expected["ImagePath"] = Text("System32\\DRIVERS\\other.sys", REG_EXPAND_SZ);
    expected["DisplayName"] = Text("Touch");
    EXPECT_EQ(Values(kQvxTchKey), expected);
    // A combination the platform refuses leaves the key as it was.
    ExpectFailure(ChangeServiceConfig(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_NO_CHANGE,
                                      SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
                  ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Values(kQvxTchKey), expected);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, StopGoesToTheHostThatRunsTheDriver) {
    FakeHost host;
    host.running.insert("QvxTch");
    HostScope registered(machine_.store(), host);
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateQvxTch(manager, nullptr);
    SERVICE_STATUS status{};
    ASSERT_EQ(QueryServiceStatus(service, &status), TRUE);
    EXPECT_EQ(status.dwServiceType, SERVICE_KERNEL_DRIVER);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);

    host.refusal = ERROR_INVALID_SERVICE_CONTROL;
    ExpectFailure(ControlService(service, SERVICE_CONTROL_STOP, &status),
                  ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    host.refusal = ERROR_SUCCESS;
    EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), TRUE);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwControlsAccepted, 0u);
    EXPECT_EQ(host.stopped, (std::vector<std::string>{"QvxTch", "QvxTch"}));
    ExpectFailure(ControlService(service, SERVICE_CONTROL_STOP, &status), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(host.stopped.size(), 2u);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

// A host of another process is known by its record while its process lives; it cannot be
// reached for a stop yet.
TEST_F(ServiceManagerTest, AHostInAnotherProcessIsKnownByItsRecord) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateQvxTch(manager, nullptr);
    ASSERT_EQ(RecordHostedServices(machine_.store(), static_cast<DWORD>(getpid()), {"qvxtch"}),
              ERROR_SUCCESS);
    SERVICE_STATUS status{};
    ASSERT_EQ(QueryServiceStatus(service, &status), TRUE);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    ExpectFailure(ControlService(service, SERVICE_CONTROL_STOP, &status),
                  ERROR_SERVICE_REQUEST_TIMEOUT);
    // Another process's record is not cleared; a record whose process is gone runs nothing.
    ASSERT_EQ(ClearHostedServices(machine_.store(), 0x7FFFFFF0), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists("HARDWARE\\QvxHost"));
    ASSERT_EQ(RecordHostedServices(machine_.store(), 0x7FFFFFF0, {"QvxTch"}), ERROR_SUCCESS);
    ASSERT_EQ(QueryServiceStatus(service, &status), TRUE);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    ASSERT_EQ(ClearHostedServices(machine_.store(), 0x7FFFFFF0), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists("HARDWARE\\QvxHost"));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, DeletionMarksAndTheLastCloseRemovesTheKey) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE created = CreateQvxTch(manager, nullptr);
    SetValue(std::string(kQvxTchKey) + "\\Parameters", "TSNumber", Dword(1));
    SC_HANDLE opened = OpenService(manager, "QVXTCH", DELETE);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(DeleteService(opened), TRUE);
    ExpectFailure(DeleteService(created), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(Values(kQvxTchKey)["DeleteFlag"], Dword(1));
    ExpectNoHandle(CreateQvxTch(manager, nullptr), ERROR_SERVICE_MARKED_FOR_DELETE);
    ExpectFailure(
        ChangeServiceConfig(created, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        ERROR_SERVICE_MARKED_FOR_DELETE);

    EXPECT_EQ(CloseServiceHandle(opened), TRUE);
    EXPECT_TRUE(KeyExists(kQvxTchKey));
    EXPECT_EQ(CloseServiceHandle(created), TRUE);
    EXPECT_FALSE(KeyExists(kQvxTchKey));
    ExpectNoHandle(OpenService(manager, "QvxTch", SERVICE_QUERY_STATUS),
                   ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(manager);
}

// Only the program that deleted a service removes its key at its last close; one that merely
// looked at it (a listing tool) leaves the key to the deleting program or the host's next boot.
TEST_F(ServiceManagerTest, ClosingAServiceDeletedElsewhereLeavesItsKey) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_EQ(CloseServiceHandle(CreateQvxTch(manager, nullptr)), TRUE);
    SetValue(kQvxTchKey, "DeleteFlag", Dword(1));  // as another program's DeleteService leaves it
    SC_HANDLE looked_at = OpenService(manager, "QvxTch", SERVICE_QUERY_CONFIG);
    ASSERT_NE(looked_at, nullptr);
    EXPECT_EQ(CloseServiceHandle(looked_at), TRUE);
    EXPECT_TRUE(KeyExists(kQvxTchKey));
    CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, ARunningServiceMarkedForDeletionStaysUntilItStops) {
    FakeHost host;
    host.running.insert("QvxTch");
    HostScope registered(machine_.store(), host);
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateQvxTch(manager, nullptr);
    EXPECT_EQ(DeleteService(service), TRUE);
    EXPECT_EQ(CloseServiceHandle(service), TRUE);
    EXPECT_TRUE(KeyExists(kQvxTchKey));
    service = OpenService(manager, "QvxTch", SERVICE_STOP);
    SERVICE_STATUS status{};
    EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), TRUE);
    EXPECT_EQ(CloseServiceHandle(service), TRUE);
    EXPECT_FALSE(KeyExists(kQvxTchKey));
    CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, APlainUserMayQueryButNotCreateChangeStopOrDelete) {
    SC_HANDLE admin_manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE created = CreateQvxTch(admin_manager, nullptr);
    ASSERT_NE(created, nullptr);
    auto user = machine_.UserProcess(1000);
    ProcessScope as_user(*user);
    ExpectNoHandle(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), ERROR_ACCESS_DENIED);
    ExpectNoHandle(OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), ERROR_ACCESS_DENIED);
    SC_HANDLE manager =
        OpenSCManager(nullptr, SERVICES_ACTIVE_DATABASE, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    ExpectNoHandle(CreateService(manager, "Svc", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x.sys", nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                   ERROR_ACCESS_DENIED);
    for (const DWORD access :
         {SERVICE_CHANGE_CONFIG, SERVICE_STOP, DELETE, SERVICE_ALL_ACCESS, DWORD{GENERIC_WRITE}}) {
        SCOPED_TRACE(access);
        ExpectNoHandle(OpenService(manager, "QvxTch", access), ERROR_ACCESS_DENIED);
    }
    SC_HANDLE service = OpenService(manager, "QvxTch", GENERIC_READ);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};
    EXPECT_EQ(QueryServiceStatus(service, &status), TRUE);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    ExpectFailure(DeleteService(service), ERROR_ACCESS_DENIED);
    ExpectFailure(ControlService(service, SERVICE_CONTROL_STOP, &status), ERROR_ACCESS_DENIED);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // An administrator who is not the system account has it all.
    auto admin = machine_.MakeProcess(qvx::reg::TokenForUnixUser(1002, true), "admin");
    ProcessScope as_admin(*admin);
    manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    service = OpenService(manager, "QvxTch", SERVICE_ALL_ACCESS);
    EXPECT_EQ(DeleteService(service), TRUE);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

TEST_F(ServiceManagerTest, OpeningWhatIsNotThere) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    ExpectNoHandle(OpenService(manager, "QvxTch", SERVICE_QUERY_STATUS),
                   ERROR_SERVICE_DOES_NOT_EXIST);
    // A key without a Type is no service (the host's Parameters written before installation).
    SetValue(std::string(kQvxTchKey) + "\\Parameters", "TSNumber", Dword(1));
    ExpectNoHandle(OpenService(manager, "QvxTch", SERVICE_QUERY_STATUS),
                   ERROR_SERVICE_DOES_NOT_EXIST);
    ExpectNoHandle(OpenSCManager("\\\\OTHER", nullptr, SC_MANAGER_CONNECT),
                   RPC_S_SERVER_UNAVAILABLE);
    ExpectNoHandle(OpenSCManager(nullptr, "ServicesFailed", SC_MANAGER_CONNECT),
                   ERROR_DATABASE_DOES_NOT_EXIST);
    CloseServiceHandle(manager);

    testing::TestMachine win98(testing::TestMachine::Storage::kMemory, Flavour::kWin98);
    auto process = win98.SystemProcess();
    ProcessScope scope(*process);
    ExpectNoHandle(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT), ERROR_CALL_NOT_IMPLEMENTED);
}

// The listing in the caller's buffer: records first, their strings after them; a buffer too
// small takes what fits and says what the rest needs.
TEST_F(ServiceManagerTest, EnumerationAndConfigurationPackTheirStrings) {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE qvxtch = CreateQvxTch(manager, nullptr);
    SC_HANDLE beep = CreateService(
        manager, "Beep", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, "beep.sys", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(beep, nullptr);
    constexpr DWORD kRecord = sizeof(ENUM_SERVICE_STATUS);
    alignas(ENUM_SERVICE_STATUS) char buffer[512];
    auto* records = reinterpret_cast<ENUM_SERVICE_STATUS*>(buffer);
    DWORD needed = 0, returned = 0, resume = 0;
    ExpectFailure(EnumServicesStatus(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, records,
                                     kRecord + 10, &needed, &returned, &resume),
                  ERROR_MORE_DATA);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(std::string(records[0].lpServiceName), "Beep");
    EXPECT_EQ(std::string(records[0].lpDisplayName), "Beep");
    EXPECT_EQ(needed, kRecord + 7 + 7);
    EXPECT_EQ(resume, 1u);
    ASSERT_EQ(EnumServicesStatus(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, records,
                                 sizeof(buffer), &needed, &returned, &resume),
              TRUE);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(std::string(records[0].lpServiceName), "QvxTch");
    EXPECT_EQ(records[0].ServiceStatus.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(resume, 0u);
    ASSERT_EQ(EnumServicesStatus(manager, SERVICE_WIN32, SERVICE_STATE_ALL, records, sizeof(buffer),
                                 &needed, &returned, nullptr),
              TRUE);
    EXPECT_EQ(returned, 0u);

    ExpectFailure(QueryServiceConfig(qvxtch, nullptr, 0, &needed), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, sizeof(QUERY_SERVICE_CONFIG) + 28 + 13 + 2 + 1 + 7);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIG*>(buffer);
    ASSERT_EQ(QueryServiceConfig(qvxtch, config, sizeof(buffer), &needed), TRUE);
    EXPECT_EQ(config->dwServiceType, SERVICE_KERNEL_DRIVER);
    EXPECT_EQ(config->dwStartType, SERVICE_SYSTEM_START);
    EXPECT_EQ(config->dwErrorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(config->dwTagId, 0u);
    EXPECT_EQ(std::string(config->lpBinaryPathName), "System32\\DRIVERS\\qvxtch.sys");
    EXPECT_EQ(std::string(config->lpLoadOrderGroup), "Pointer Port");
    EXPECT_EQ(std::string(config->lpDisplayName), "QvxTch");
    CloseServiceHandle(qvxtch);
    CloseServiceHandle(beep);
    CloseServiceHandle(manager);
}

}  // namespace
}  // namespace win
