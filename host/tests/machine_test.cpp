// One simulated PC on the virtual clock with an in-memory store: it boots each flavour with the
// default COM1 (a simulated KR3 playing the demo script), the demo's taps reach the pointer sink
// with their click sound, its kernel reads the store's registry and writes to the store's event
// log, and it shuts down with nothing left in the kernel's pool and no breach of the kernel's
// rules. A machine whose configuration cannot run is refused at
// boot and still shuts down cleanly.
#include "host/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/backends/recording_beep_sink.h"
#include "platform/backends/recording_pointer_sink.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/error_log.h"
#include "platform/nt/kernel_registry.h"
#include "platform/registry/event_log.h"
#include "platform/registry/session.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/service_manager.h"

namespace qvx::host {
namespace {

using namespace std::chrono_literals;

class MachineTest : public ::testing::Test {
  protected:
    MachineTest() { EXPECT_EQ(reg::Store::OpenInMemory(&store_), ERROR_SUCCESS); }

    std::unique_ptr<Machine> Make(MachineConfig config) {
        auto machine =
            std::make_unique<Machine>(clock_, *store_, std::move(config), pointer_, beep_);
        machine->kernel().set_violation_handler(
            [this](const nt::Violation& v) { violations_.push_back(v); });
        return machine;
    }
    void ExpectCleanShutdown(Machine& machine) {
        for (const nt::Pool::TagUse& use : machine.Shutdown()) {
            ADD_FAILURE() << "pool still holds " << use.blocks << " block(s), tag '" << use.tag
                          << "'";
        }
        for (const nt::Violation& v : violations_)
            ADD_FAILURE() << nt::ViolationName(v.kind) << ": " << v.text;
    }

    bool Pressed() const { return HasButton(backends::kLeftButtonDown); }
    bool Released() const { return HasButton(backends::kLeftButtonUp); }
    bool HasButton(std::uint16_t flag) const {
        const std::vector<backends::PointerRecord> records = pointer_.records();
        return std::any_of(records.begin(), records.end(),
                           [&](const auto& r) { return (r.button_flags & flag) != 0; });
    }

    VirtualClock clock_;
    std::unique_ptr<reg::Store> store_;
    backends::RecordingPointerSink pointer_{&clock_};
    backends::RecordingBeepSink beep_{clock_};
    std::vector<nt::Violation> violations_;
};

struct FlavourCase {
    const char* name;
    Flavour flavour;
    bool wdm_1_10;
};

const FlavourCase kFlavours[] = {
    {"win2000", Flavour::kWin2000, true},
    {"nt4", Flavour::kNt4, false},
};

class Flavours : public MachineTest, public ::testing::WithParamInterface<FlavourCase> {};

TEST_P(Flavours, BootRunTheDemoAndShutDownLeavingNothing) {
    std::unique_ptr<Machine> machine = Make({GetParam().flavour, DefaultComPorts()});
    std::string error;
    ASSERT_TRUE(machine->Boot(&error)) << error;
    EXPECT_EQ(machine->kernel().options().name, GetParam().name);
    EXPECT_EQ(machine->kernel().options().wdm_1_10, GetParam().wdm_1_10);
    // The kernel's registry is the store, where boot wrote the port name: UTF-16 "COM1".
    nt::RegistryValue port;
    ASSERT_EQ(machine->kernel().registry().backend().QueryValue(
                  u"\\REGISTRY\\MACHINE\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters"
                  u"\\0000",
                  u"PortName", &port),
              STATUS_SUCCESS);
    EXPECT_EQ(port.type, nt::REG_SZ);
    EXPECT_EQ(port.data, (std::vector<std::uint8_t>{'C', 0, 'O', 0, 'M', 0, '1', 0, 0, 0}));
    // The demo's first tap comes through the driver and the mouse class: a press, a release
    // and the click sound.
    EXPECT_EQ(machine->device_start_status(), STATUS_SUCCESS);
    EXPECT_TRUE(clock_.run_until([&] { return Released(); }, 10s));
    EXPECT_TRUE(Pressed());
    EXPECT_FALSE(beep_.beeps().empty());
    ExpectCleanShutdown(*machine);
}

INSTANTIATE_TEST_SUITE_P(Machine, Flavours, ::testing::ValuesIn(kFlavours),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(MachineTest, ErrorLogEntriesGoToTheStoresEventLog) {
    std::unique_ptr<Machine> machine = Make({Flavour::kWin2000, DefaultComPorts()});
    std::string error;
    ASSERT_TRUE(machine->Boot(&error)) << error;
    nt::DRIVER_OBJECT* qvxtch = machine->kernel().drivers().Find(u"QvxTch");
    ASSERT_NE(qvxtch, nullptr);
    auto* packet = static_cast<nt::IO_ERROR_LOG_PACKET*>(
        nt::IoAllocateErrorLogEntry(qvxtch, sizeof(nt::IO_ERROR_LOG_PACKET)));
    ASSERT_NE(packet, nullptr);
    packet->ErrorCode = static_cast<NTSTATUS>(0xE0070005);
    packet->UniqueErrorValue = 0x5A5A;
    nt::IoWriteErrorLogEntry(packet);

    std::vector<reg::EventRecord> records;
    ASSERT_EQ(reg::ReadEvents(*store_, 0, 1000, &records), ERROR_SUCCESS);
    const auto ours = std::find_if(records.begin(), records.end(), [](const reg::EventRecord& r) {
        return r.unique_value == 0x5A5A;
    });
    ASSERT_NE(ours, records.end());
    EXPECT_EQ(ours->source, "QvxTch");
    EXPECT_EQ(ours->code, 0xE0070005u);
    ExpectCleanShutdown(*machine);
}

// The driver tries the port 2 s after the device starts and every 2 s after; the failure is
// written once, and the machine's echo prints it as it is written.
TEST_F(MachineTest, APortThatDoesNotOpenIsPrintedOnceAsItsEventLogEntry) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    LinePrinter printed(stream);
    ComPortChoice com1;
    com1.com_number = 1;
    com1.kind = ComPortChoice::Kind::kTty;
    com1.tty_path = "/nonexistent/ttyQVX";
    std::unique_ptr<Machine> machine = Make({Flavour::kWin2000, {com1}});
    machine->set_event_log_printer(&printed);
    std::string error;
    ASSERT_TRUE(machine->Boot(&error)) << error;
    EXPECT_EQ(machine->device_start_status(), STATUS_SUCCESS);
    clock_.run_for(7s);  // attempts at 2, 4 and 6 s
    machine->set_event_log_printer(nullptr);
    ExpectCleanShutdown(*machine);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size),
              "qvxhost: event log: QvxTch E0070005: Touchscreen was not found on communications "
              "port COM1 for device \\Device\\PointerPort0\n");
    std::free(buffer);
}

TEST_F(MachineTest, AScriptThatDoesNotLoadStopsTheBootAndLeavesNothing) {
    ComPortChoice com2 = DefaultComPorts().front();
    com2.com_number = 2;
    com2.script = ScriptSource::kFile;
    com2.script_path = "/nonexistent/taps.touch";
    std::unique_ptr<Machine> machine = Make({Flavour::kWin2000, {DefaultComPorts().front(), com2}});
    std::string error;
    EXPECT_FALSE(machine->Boot(&error));
    EXPECT_EQ(error, "COM2: /nonexistent/taps.touch: cannot be read");
    ExpectCleanShutdown(*machine);
}

// Which drivers boot loads is up to their service entries; the report says what became of each.
struct DriverBootCase {
    const char* name;
    // Values written under Services\<service> before boot.
    std::vector<std::tuple<const char*, const char*, DWORD>> entries;
    std::vector<std::string> report;
    bool loaded;
    // Keys under Services that boot removed ("QvxTch\\DeleteFlag": that value, ...).
    std::vector<const char*> removed = {};
};

const DriverBootCase kDriverBoots[] = {
    {"MissingEntryIsWrittenAndLoaded", {}, {"QvxTch: loaded (Start 1)"}, true},
    {"SystemStartLoads", {{"QvxTch", "Start", 1}}, {"QvxTch: loaded (Start 1)"}, true},
    {"DisabledIsLeftOut",
     {{"QvxTch", "Start", 4}},
     {"QvxTch: not loaded, its service entry is disabled (Start 4)"},
     false},
    {"DemandStartIsLeftOut",
     {{"QvxTch", "Start", 3}},
     {"QvxTch: not loaded, its service entry asks for demand start (Start 3) and nothing starts "
      "it later"},
     false},
    // A deleted QvxTch entry goes, and the built-in default takes its place.
    {"MarkedForDeletionIsRemovedAndTheDefaultWritten",
     {{"QvxTch", "Type", 1}, {"QvxTch", "Start", 4}, {"QvxTch", "DeleteFlag", 1}},
     {"QvxTch: its service entry was marked for deletion and is removed",
      "QvxTch: loaded (Start 1)"},
     true},
    // Any kind of service marked for deletion goes, not only the drivers the host knows.
    {"AMarkedServiceOfAnyKindIsRemoved",
     {{"Foo", "Type", 0x10}, {"Foo", "Start", 3}, {"Foo", "DeleteFlag", 1}},
     {"Foo: its service entry was marked for deletion and is removed", "QvxTch: loaded (Start 1)"},
     true,
     {"Foo"}},
    {"AnUnknownDriverAtBootIsNamed",
     {{"Foo", "Type", 1}, {"Foo", "Start", 0}, {"Bar", "Type", 1}, {"Bar", "Start", 3}},
     {"Foo: not loaded, the host has no driver of that name (Start 0)", "QvxTch: loaded (Start 1)"},
     true},
};

class DriverBoots : public MachineTest, public ::testing::WithParamInterface<DriverBootCase> {
  protected:
    void WriteEntries() {
        reg::Session session(*store_, reg::LocalSystemToken());
        for (const auto& [service, name, number] : GetParam().entries) {
            HKEY key = nullptr;
            ASSERT_EQ(
                session.CreateKey(HKEY_LOCAL_MACHINE,
                                  std::string("System\\CurrentControlSet\\Services\\") + service,
                                  KEY_SET_VALUE, &key, nullptr),
                ERROR_SUCCESS);
            std::uint8_t data[4] = {static_cast<std::uint8_t>(number), 0, 0, 0};
            ASSERT_EQ(session.SetValue(key, name, REG_DWORD, data), ERROR_SUCCESS);
            session.CloseKey(key);
        }
    }
};

TEST_P(DriverBoots, LoadOnlyWhatTheServiceEntriesSay) {
    WriteEntries();
    std::unique_ptr<Machine> machine = Make({Flavour::kWin2000, DefaultComPorts()});
    std::string error;
    ASSERT_TRUE(machine->Boot(&error)) << error;
    EXPECT_EQ(machine->driver_report(), GetParam().report);
    EXPECT_EQ(machine->qvxtch_loaded(), GetParam().loaded);
    EXPECT_EQ(machine->kernel().drivers().Find(u"QvxTch") != nullptr, GetParam().loaded);
    EXPECT_EQ(machine->device_node() != nullptr, GetParam().loaded);
    reg::Session session(*store_, reg::LocalSystemToken());
    for (const char* key : GetParam().removed) {
        HKEY handle = nullptr;
        EXPECT_EQ(session.OpenKey(HKEY_LOCAL_MACHINE,
                                  std::string("System\\CurrentControlSet\\Services\\") + key,
                                  KEY_READ, &handle),
                  ERROR_FILE_NOT_FOUND)
            << key;
    }
    ExpectCleanShutdown(*machine);
}

INSTANTIATE_TEST_SUITE_P(Machine, DriverBoots, ::testing::ValuesIn(kDriverBoots),
                         [](const auto& test) { return std::string(test.param.name); });

// The service control manager of a process on the machine's store sees QvxTch run while the
// machine does; the host refuses to stop it, as the platform refuses for a driver whose device
// is in use.
TEST_F(MachineTest, TheServiceManagerSeesTheDriversTheMachineRuns) {
    std::unique_ptr<Machine> machine = Make({Flavour::kWin2000, DefaultComPorts()});
    std::string error;
    ASSERT_TRUE(machine->Boot(&error)) << error;
    win::ProcessOptions options;
    options.store = store_.get();
    options.clock = &clock_;
    options.token = reg::LocalSystemToken();
    win::Process process(std::move(options));
    win::ProcessScope scope(process);
    win::SC_HANDLE manager = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_CONNECT);
    win::SC_HANDLE service =
        win::OpenService(manager, "QvxTch", win::SERVICE_QUERY_STATUS | win::SERVICE_STOP);
    ASSERT_NE(service, nullptr);
    win::SERVICE_STATUS status{};
    ASSERT_EQ(win::QueryServiceStatus(service, &status), TRUE);
    EXPECT_EQ(status.dwCurrentState, win::SERVICE_RUNNING);
    EXPECT_EQ(win::ControlService(service, win::SERVICE_CONTROL_STOP, &status), FALSE);
    EXPECT_EQ(win::GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    ExpectCleanShutdown(*machine);
    ASSERT_EQ(win::QueryServiceStatus(service, &status), TRUE);
    EXPECT_EQ(status.dwCurrentState, win::SERVICE_STOPPED);
    win::CloseServiceHandle(service);
    win::CloseServiceHandle(manager);
}

}  // namespace
}  // namespace qvx::host
