// The driver tests' simulated PC.
#include "drivers/qvxtch/tests/qvxtch_fixture.h"

#include <stdexcept>

#include "drivers/qvxtch/qvxtch_driver.h"
#include "drivers/qvxtch/touchscreen.h"
#include "platform/nt/drivers/beep_driver.h"
#include "platform/nt/drivers/mouse_class_driver.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/event.h"
#include "platform/nt/io_build.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel_registry.h"
#include "platform/nt/object_names.h"
#include "platform/nt/wait.h"
#include "platform/registry/access_token.h"
#include "sim/line_settings.h"
#include "testing/store_layout.h"

namespace qvxtch::testing {

using testing_support::Dword;
using testing_support::RegistryLayout;
using testing_support::Text;

// All registry reads the simulated kernel makes go to an in-memory store, the same one
// WriteRegistry fills, so each test starts from an empty registry.
QvxTchTest::QvxTchTest() {
    EXPECT_EQ(qvx::reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
    backend_ = std::make_unique<nt::StoreRegistryBackend>(*store_);
    kernel_->registry().set_backend(backend_.get());
}

void QvxTchTest::TearDown() {
    // The aside thread is joined before the device is removed, so a pending request it holds
    // cannot still be in flight during removal.
    if (aside_.joinable()) aside_.join();
    RemoveDevice();
    qvx::drivers::testing::DriverTest::TearDown();
}

RegistryLayout QvxTchTest::OneTouchscreen() {
    RegistryLayout layout;
    // One touchscreen, instance 0000, on COM1 at 9600 baud, which matches a controller added with
    // AddController(1).
    layout.base({Dword("TSNumber", 1)})
        .instance("0000", {Text("PortName", "COM1"), Dword("Baudrate", 9600)});
    return layout;
}

sim::Controller& QvxTchTest::AddController(int com_number, sim::ModelId model, std::uint32_t baud) {
    // The controller starts at 8 data bits, no parity, 1 stop bit.
    return AddControllerAt(com_number, "N81", baud, model);
}

sim::Controller& QvxTchTest::AddControllerAt(int com_number, const std::string& line_format,
                                             std::uint32_t baud, sim::ModelId model) {
    sim::ControllerOptions options;
    options.model = &sim::Model(model);
    options.line = *sim::ParseLineFormat(line_format, baud);
    // Controller, adapter and spy each live behind a unique_ptr, so the references between them
    // and the one returned stay valid when ports_ grows.
    SimulatedPort port{com_number, std::make_unique<sim::Controller>(clock_, options), nullptr};
    port.adapter = std::make_unique<sim::LineDeviceAdapter>(*port.controller,
                                                            "COM" + std::to_string(com_number));
    // The spy sits in front of the adapter, so every byte the driver writes to COMn is recorded
    // before the controller sees it.
    port.spy = std::make_unique<LineSpy>(*port.adapter, clock_);
    ports_.push_back(std::move(port));
    return *ports_.back().controller;
}

LineSpy& QvxTchTest::SpyOn(int com_number) {
    for (SimulatedPort& port : ports_) {
        if (port.com_number == com_number) return *port.spy;
    }
    // Asking for a port that was never added is a test error, not an empty spy.
    throw std::logic_error("no simulated port COM" + std::to_string(com_number));
}

// Appends each write to the full byte log and, when a clock is set, groups bytes into runs, then
// hands them on to the device.
void LineSpy::receive(std::span<const std::uint8_t> bytes,
                      const qvx::backends::LineFormat& sent_at) {
    {
        std::lock_guard held(mutex_);
        sent_.append(bytes.begin(), bytes.end());
        if (clock_ != nullptr) {
            // The line hands over one byte at a time, as it ends.
            const qvx::Nanos now = clock_->now();
            const qvx::Nanos character = qvx::backends::WireTime(sent_at, 1);
            // A new run begins when the line format changes or when the gap since the last byte is
            // more than two character times: with a 1 ms character, a byte 2.5 ms after the
            // previous one starts a run, one 1.5 ms after it continues the current run.
            const bool new_run = runs_.empty() || !(runs_.back().format == sent_at) ||
                                 now - last_byte_at_ > 2 * character;
            // The byte arrives as it ends, so the run's start is moved back one character time to
            // when its first byte began.
            if (new_run) runs_.push_back({now - character, {}, sent_at});
            runs_.back().bytes.append(bytes.begin(), bytes.end());
            last_byte_at_ = now;
        }
    }
    // The device is called after the lock is released, so its handling does not run under the
    // spy's mutex.
    device_.receive(bytes, sent_at);
}

std::vector<SentRun> LineSpy::runs() const {
    // Copies are returned under the lock, so a test can read them while the line thread is still
    // appending.
    std::lock_guard held(mutex_);
    return runs_;
}

std::string LineSpy::sent() const {
    std::lock_guard held(mutex_);
    return sent_;
}

void LineSpy::clear_sent() {
    std::lock_guard held(mutex_);
    // Only the byte log is cleared; the timed runs stay.
    sent_.clear();
}

void QvxTchTest::WriteRegistry(const RegistryLayout& layout) {
    qvx::reg::Session session(*store_, qvx::reg::LocalSystemToken());
    // The layout is written as LocalSystem; a failed ASSERT here ends only this function, not the
    // caller.
    ASSERT_EQ(testing_support::WriteLayout(layout, session), ERROR_SUCCESS);
}

void QvxTchTest::LoadSerialDriver() {
    qvx::drivers::SerialPortTable table;
    // One simulated port per controller added so far, wired through its spy, so controllers must
    // be added before this is called.
    for (SimulatedPort& port : ports_) {
        table.push_back(qvx::drivers::SerialPortConfig::Simulated(port.com_number, *port.spy));
    }
    nt::DRIVER_OBJECT* serial = nullptr;
    ASSERT_EQ(qvx::drivers::LoadSerialDriver(*kernel_, table, &serial), STATUS_SUCCESS);
    Keep(serial);
}

void QvxTchTest::Boot(const RegistryLayout& layout, bool with_serial, bool expect_started) {
    StackOptions options;
    options.with_serial = with_serial;
    options.expect_started = expect_started;
    BootStack(layout, options);
}

// Components load in order: registry, serial, beep device, mouse class, QvxTch. The node's stack
// lists the lower filters first, then QvxTch, then the mouse class above it.
void QvxTchTest::BootStack(const RegistryLayout& layout, const StackOptions& options) {
    WriteRegistry(layout);
    if (options.with_serial) LoadSerialDriver();
    nt::DRIVER_OBJECT* beep = nullptr;
    ASSERT_EQ(qvx::drivers::LoadBeepDriver(*kernel_, beeps_, &beep), STATUS_SUCCESS);
    Keep(beep);
    nt::DRIVER_OBJECT* mouclass = nullptr;
    if (options.mouse_class) {
        ASSERT_EQ(qvx::drivers::LoadMouseClassDriver(*kernel_, pointer_, &mouclass),
                  STATUS_SUCCESS);
        Keep(mouclass);
    }
    ASSERT_EQ(kernel_->drivers().Load(QvxTchDriverImage(), u"", &qvxtch_), STATUS_SUCCESS);
    Keep(qvxtch_);
    std::vector<nt::DRIVER_OBJECT*> stack = options.lower_filters;
    stack.push_back(qvxtch_);
    if (mouclass != nullptr) stack.push_back(mouclass);
    node_ = kernel_->pnp().CreateRootDevice(u"ROOT\\QVXTCH\\0000");
    ASSERT_EQ(kernel_->pnp().AddDrivers(node_, stack), STATUS_SUCCESS);
    const NTSTATUS started = kernel_->pnp().Start(node_);
    // When a start is expected to fail, its status is left unchecked so the test can look at what
    // was logged instead.
    if (options.expect_started) {
        ASSERT_EQ(started, STATUS_SUCCESS);
    }
}

void QvxTchTest::RunAside(HANDLE handle, std::uint32_t code, std::size_t output_size,
                          std::vector<std::uint8_t> input) {
    // The request runs on a clock thread so one that pends does not block the test; handle, code,
    // input and size are captured by value.
    aside_ = clock_.start_thread("aside", [=, this] {
        std::vector<std::uint8_t> output(output_size);
        const nt::IoResult result = process().DeviceIoControl(handle, code, input, output);
        // The result, output and finishing time are stored under the clock's update, the same lock
        // AsideDone reads under.
        clock_.update([&] {
            aside_result_ = result;
            aside_output_ = output;
            aside_done_at_ = clock_.now();
        });
    });
}

bool QvxTchTest::AsideDone() {
    auto held = clock_.lock();
    return aside_result_.has_value();
}

void QvxTchTest::RemoveDevice() {
    // Once node_ is null, calling this again does nothing, so tests that remove the node
    // themselves clear node_ first.
    process_.reset();  // its handles close first, as when the programs exit
    if (node_ == nullptr) return;
    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    node_ = nullptr;
}

nt::DEVICE_OBJECT* QvxTchTest::PointerPort(int index) {
    // The name takes one character, u'0' plus index, so only indices 0 through 9 give a digit.
    const std::u16string name =
        u"\\Device\\PointerPort" + std::u16string(1, static_cast<char16_t>(u'0' + index));
    NTSTATUS status = STATUS_SUCCESS;
    nt::DEVICE_OBJECT* device = kernel_->names().ReferenceDevice(name, &status);
    // Returns null when no device has the name; the reference is dropped at once, so the pointer
    // is only good while the device exists.
    if (device != nullptr) nt::ObDereferenceObject(device);  // the test only looks at it
    return device;
}

Touchscreen* QvxTchTest::TouchscreenAt(int index) {
    nt::DEVICE_OBJECT* port = PointerPort(index);
    return port != nullptr ? TouchscreenOf(port) : nullptr;
}

NTSTATUS QvxTchTest::InternalControl(nt::DEVICE_OBJECT* device, std::uint32_t code,
                                     std::span<const std::uint8_t> input, std::size_t output_size) {
    std::vector<std::uint8_t> in(input.begin(), input.end()), out(output_size);
    nt::KEVENT done;
    nt::KeInitializeEvent(&done, nt::NotificationEvent, nt::FALSE);
    nt::IO_STATUS_BLOCK status{};
    nt::IRP* irp = nt::IoBuildDeviceIoControlRequest(
        code, device, in.empty() ? nullptr : in.data(), static_cast<nt::ULONG>(in.size()),
        out.empty() ? nullptr : out.data(), static_cast<nt::ULONG>(out.size()), nt::TRUE, &done,
        &status);
    if (nt::IoCallDriver(device, irp) == STATUS_PENDING) {
        // As in the port tests, the status block holds the real result only after completion.
        nt::KeWaitForSingleObject(&done, nt::Executive, nt::KernelMode, nt::FALSE, nullptr);
    }
    return status.Status;
}

void QvxTchTest::Tap(sim::Controller& controller) {
    controller.touch({1024, 1024}, sim::TouchKind::kFinger);
    // 100 ms of touch and 200 ms after the lift leave time for the driver to report both the press
    // and the release.
    clock_.run_for(100ms);
    controller.lift(true);
    clock_.run_for(200ms);
}

std::vector<nt::ErrorLogEntry> QvxTchTest::EntriesWithCode(std::uint32_t code) const {
    std::vector<nt::ErrorLogEntry> found;
    for (nt::ErrorLogEntry& entry : kernel_->error_log().Entries()) {
        // Entries keep the log's order, so index 0 is the earliest one with the code.
        if (entry.code == code) found.push_back(std::move(entry));
    }
    return found;
}

HANDLE QvxTchTest::OpenControl(int number) {
    HANDLE handle = nullptr;
    // Opens \\.\QvxTchN with a one-digit N for read and write; a failed open is reported but the
    // null handle is still returned.
    const std::u16string name =
        u"\\\\.\\QvxTch" + std::u16string(1, static_cast<char16_t>(u'0' + number));
    EXPECT_EQ(process().CreateFile(name, nt::GENERIC_READ | nt::GENERIC_WRITE, 0, &handle),
              STATUS_SUCCESS);
    return handle;
}

nt::IoResult QvxTchTest::Control(HANDLE handle, std::uint32_t code,
                                 std::span<const std::uint8_t> input, std::size_t output_size,
                                 std::vector<std::uint8_t>* output) {
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& out = output != nullptr ? *output : local;
    // The output is always resized and zeroed, so bytes the driver does not write read as zero.
    out.assign(output_size, 0);
    return process().DeviceIoControl(handle, code, input, out);
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
    // The span views the string's own storage and must not outlive it.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Keeps letters and digits and joins each gap of other characters with one underscore, dropping
// leading and trailing ones: "port appears at 3.5 s" becomes port_appears_at_3_5_s.
std::string CaseName(std::string_view description) {
    std::string name;
    bool gap = false;
    for (const char c : description) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = !name.empty();
            continue;
        }
        if (gap) name += '_';
        gap = false;
        name += c;
    }
    return name;
}

std::string TextOf(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    // count must not exceed bytes.size().
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace qvxtch::testing
