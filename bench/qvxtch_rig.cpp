// Building, booting and taking down the benchmarks' simulated PC.
#include "bench/qvxtch_rig.h"

#include <chrono>
#include <cstdio>
#include <string_view>

#include "drivers/qvxtch/qvxtch_driver.h"
#include "engine/params/key_paths.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/drivers/beep_driver.h"
#include "platform/nt/drivers/mouse_class_driver.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/kernel_registry.h"
#include "platform/nt/pool.h"

namespace qvx::bench {
namespace {

using namespace std::chrono_literals;

// The service's Parameters key; each touchscreen's instance subkey is added under it by
// WriteParameters.
constexpr std::u16string_view kParametersKey =
    u"\\REGISTRY\\MACHINE\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters";
// The values of the user the driver reads at start-up.
constexpr std::u16string_view kUserKey = u"\\REGISTRY\\USER\\.DEFAULT\\Control Panel\\QvxTch";
// The last command of the driver's initialisation sequence.
constexpr std::string_view kLastStartCommand = "PL";
// The 2-second start timer, the handshake and the initialisation, with room to spare.
constexpr auto kStartWait = 15s;

// Formats a status as 0x and eight upper-case hex digits (a status of -1 prints 0xFFFFFFFF); the
// 11 characters with the terminator fit in the 16-byte buffer.
std::string Hex(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// Opens the key, or creates it when absent, writes one value, and returns the first status that
// failed.
NTSTATUS SetValue(std::u16string_view key_path, const char16_t* name, nt::ULONG type,
                  const void* data, nt::ULONG size) {
    // A u16string_view need not end in a terminator, so the path is copied; key_name points into
    // this copy and must not outlive it.
    const std::u16string path(key_path);
    nt::UNICODE_STRING key_name{};
    nt::RtlInitUnicodeString(&key_name, path.c_str());
    nt::OBJECT_ATTRIBUTES attributes{};
    nt::InitializeObjectAttributes(&attributes, &key_name, nt::OBJ_CASE_INSENSITIVE, nullptr,
                                   nullptr);
    HANDLE key = nullptr;
    nt::ULONG disposition = 0;
    NTSTATUS status =
        nt::ZwCreateKey(&key, nt::KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, &disposition);
    if (!NT_SUCCESS(status)) return status;
    nt::UNICODE_STRING value_name{};
    nt::RtlInitUnicodeString(&value_name, name);
    status = nt::ZwSetValueKey(key, &value_name, 0, type, data, size);
    // The key is closed whether or not the write succeeded, so a failed write leaves no handle
    // open.
    nt::ZwClose(key);
    return status;
}

// The value is a parameter local, whose address stays valid for the whole call.
NTSTATUS SetDword(std::u16string_view key_path, const char16_t* name, nt::ULONG value) {
    return SetValue(key_path, name, nt::REG_DWORD, &value, sizeof value);
}

// REG_SZ data is UTF-16 with its terminator.
NTSTATUS SetText(std::u16string_view key_path, const char16_t* name, std::u16string_view text) {
    // The size counts the terminator: "COM1" is 4 units, so (4 + 1) × 2 = 10 bytes.
    const std::u16string data(text);
    return SetValue(key_path, name, nt::REG_SZ, data.c_str(),
                    static_cast<nt::ULONG>((data.size() + 1) * sizeof(char16_t)));
}

// Widens each byte to one UTF-16 unit, which holds only for ASCII text such as these digits and
// instance names.
std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Touchscreen n, instance key 000n, on COMn+1 at the given rate. Every one is in touch mode 1
// (a press at touch-down, a drag record for each report, a release at lift-off), the default of
// a driver with one touchscreen; with more the default is another mode, which sends no drags.
std::string WriteParameters(std::uint32_t baud_rate, std::size_t touchscreens) {
    // The touchscreen count goes in first; the per-instance keys below are numbered from 0 up to
    // it.
    const NTSTATUS count =
        SetDword(kParametersKey, u"TSNumber", static_cast<nt::ULONG>(touchscreens));
    if (!NT_SUCCESS(count)) return "writing the registry: " + Hex(count);
    for (std::size_t n = 0; n < touchscreens; ++n) {
        const std::string number = engine::SerialInstanceName(static_cast<std::uint32_t>(n));
        const std::u16string instance = std::u16string(kParametersKey) + u"\\" + Utf16(number);
        // Touchscreen 0 gets COM1, touchscreen 1 COM2, matching the numbers load_drivers gives the
        // pty ports.
        const std::u16string port = u"COM" + Utf16(std::to_string(n + 1));
        const std::u16string user = std::u16string(kUserKey) + u"\\" + Utf16(number);
        // A braced list is evaluated left to right, so all three writes are attempted before any
        // status is checked, and the first failure is the one reported.
        for (const NTSTATUS status :
             {SetText(instance, u"PortName", port), SetDword(instance, u"Baudrate", baud_rate),
              SetDword(user, u"TouchMode", 1)}) {
            if (!NT_SUCCESS(status)) return "writing the registry: " + Hex(status);
        }
    }
    // An empty string means success; start and Boot test for it with empty().
    return {};
}

}  // namespace

// Members initialise in declaration order, so clock_ exists before the kernel that is built on it.
QvxTchRig::QvxTchRig(std::vector<std::unique_ptr<PtyController>> controllers)
    : controllers_(std::move(controllers)), kernel_(std::make_unique<nt::Kernel>(clock_)) {
    // Breaches are kept by the kernel and reported at the end instead of aborting the run.
    kernel_->set_violation_handler([](const nt::Violation&) {});
}

// If a pty fails to open, the error is the one Open left and the controllers already opened are
// freed with the vector; if start fails, the rig is shut down before it is dropped.
std::unique_ptr<QvxTchRig> QvxTchRig::Boot(std::uint32_t baud_rate, std::string& error,
                                           std::size_t touchscreens) {
    std::vector<std::unique_ptr<PtyController>> controllers;
    for (std::size_t n = 0; n < touchscreens; ++n) {
        controllers.push_back(PtyController::Open(error));
        if (!controllers.back()) return nullptr;
    }
    // Plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<QvxTchRig> rig(new QvxTchRig(std::move(controllers)));
    error = rig->start(baud_rate);
    if (error.empty()) return rig;
    rig->ShutDown();
    return nullptr;
}

QvxTchRig::~QvxTchRig() {
    ShutDown();
}

// The registry is written before the drivers load because the driver reads these values at
// start-up; the device is started only after every driver it needs is loaded.
std::string QvxTchRig::start(std::uint32_t baud_rate) {
    if (std::string failed = WriteParameters(baud_rate, controllers_.size()); !failed.empty()) {
        return failed;
    }
    if (std::string failed = load_drivers(); !failed.empty()) return failed;
    node_ = kernel_->pnp().CreateRootDevice(u"ROOT\\QVXTCH\\0000");
    // When adding the drivers fails, Start is skipped and the add's status is the one reported.
    NTSTATUS status = kernel_->pnp().AddDrivers(node_, {qvxtch_, mouclass_});
    if (NT_SUCCESS(status)) status = kernel_->pnp().Start(node_);
    if (!NT_SUCCESS(status)) return "starting ROOT\\QVXTCH\\0000: " + Hex(status);
    for (std::size_t n = 0; n < controllers_.size(); ++n) {
        // Each touchscreen is waited for in turn with its own 15-second limit, so a dead line
        // costs up to 15 seconds before the error.
        if (!controllers_[n]->wait_for_command(kLastStartCommand, kStartWait)) {
            return "touchscreen " + std::to_string(n) + " did not finish its start-up handshake";
        }
    }
    return {};
}

// Serial, beep, mouse class, QvxTch: each one's devices exist before the next one needs them.
std::string QvxTchRig::load_drivers() {
    drivers::SerialPortTable ports;
    for (std::size_t n = 0; n < controllers_.size(); ++n) {
        ports.push_back(
            drivers::SerialPortConfig::Tty(static_cast<int>(n + 1), controllers_[n]->slave_path()));
    }
    NTSTATUS status = drivers::LoadSerialDriver(*kernel_, ports, &serial_);
    if (!NT_SUCCESS(status)) return "loading the serial driver: " + Hex(status);
    status = drivers::LoadBeepDriver(*kernel_, beeps_, &beep_);
    if (!NT_SUCCESS(status)) return "loading the beep driver: " + Hex(status);
    status = drivers::LoadMouseClassDriver(*kernel_, pointer_, &mouclass_);
    if (!NT_SUCCESS(status)) return "loading the mouse class: " + Hex(status);
    status = kernel_->drivers().Load(qvxtch::QvxTchDriverImage(), u"", &qvxtch_);
    if (!NT_SUCCESS(status)) return "loading QvxTch: " + Hex(status);
    return {};
}

// In the reverse order of loading.
void QvxTchRig::unload_drivers() {
    // Each pointer is cleared after its unload, so drivers that never loaded are skipped and a
    // second pass does nothing.
    for (nt::DRIVER_OBJECT** driver : {&qvxtch_, &mouclass_, &beep_, &serial_}) {
        if (*driver != nullptr) kernel_->drivers().Unload(*driver);
        *driver = nullptr;
    }
}

// Runs once: a later call, such as the destructor's after an explicit ShutDown, returns 0 without
// touching the kernel.
std::size_t QvxTchRig::ShutDown() {
    if (shut_down_) return 0;
    shut_down_ = true;
    std::vector<std::string> problems;
    // The device is removed before its drivers are unloaded, so no driver goes while a device of
    // its is still in use.
    if (node_ != nullptr) {
        const NTSTATUS status = kernel_->pnp().Remove(node_);
        if (!NT_SUCCESS(status)) problems.push_back("removing the device: " + Hex(status));
        node_ = nullptr;
    }
    unload_drivers();
    kernel_->Shutdown();
    // Breaches and outstanding pool blocks are read only after the kernel has shut down, so they
    // reflect the state after the whole teardown.
    for (const nt::Violation& v : kernel_->violations())
        problems.push_back(std::string(nt::ViolationName(v.kind)) + ": " + v.text);
    for (const nt::Pool::TagUse& use : kernel_->pool().Outstanding()) {
        problems.push_back("pool still holds " + std::to_string(use.blocks) + " block(s), tag '" +
                           use.tag + "'");
    }
    for (const std::string& problem : problems)
        std::fprintf(stderr, "QvxTch rig: %s\n", problem.c_str());
    // The count is what the benchmarks report as teardown_problems.
    return problems.size();
}

}  // namespace qvx::bench
