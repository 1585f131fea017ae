// The driver tests' simulated PC.
#include "drivers/qvxtch/tests/qvxtch_fixture.h"

#include <stdexcept>

#include "drivers/qvxtch/qvxtch_driver.h"
#include "platform/nt/drivers/beep_driver.h"
#include "platform/nt/drivers/mouse_class_driver.h"
#include "platform/nt/drivers/serial_driver.h"
#include "platform/nt/kernel_registry.h"
#include "platform/nt/object_names.h"
#include "platform/registry/access_token.h"
#include "sim/line_settings.h"
#include "testing/store_layout.h"

namespace qvxtch::testing {

using testing_support::Dword;
using testing_support::RegistryLayout;
using testing_support::Text;

QvxTchTest::QvxTchTest() {
    EXPECT_EQ(qvx::reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
    backend_ = std::make_unique<nt::StoreRegistryBackend>(*store_);
    kernel_->registry().set_backend(backend_.get());
}

void QvxTchTest::TearDown() {
    RemoveDevice();
    qvx::drivers::testing::DriverTest::TearDown();
}

RegistryLayout QvxTchTest::OneTouchscreen() {
    RegistryLayout layout;
    layout.base({Dword("TSNumber", 1)})
        .instance("0000", {Text("PortName", "COM1"), Dword("Baudrate", 9600)});
    return layout;
}

sim::Controller& QvxTchTest::AddController(int com_number, sim::ModelId model, std::uint32_t baud) {
    sim::ControllerOptions options;
    options.model = &sim::Model(model);
    options.line = *sim::ParseLineFormat("N81", baud);
    SimulatedPort port{com_number, std::make_unique<sim::Controller>(clock_, options), nullptr};
    port.adapter = std::make_unique<sim::LineDeviceAdapter>(*port.controller,
                                                            "COM" + std::to_string(com_number));
    port.spy = std::make_unique<LineSpy>(*port.adapter);
    ports_.push_back(std::move(port));
    return *ports_.back().controller;
}

LineSpy& QvxTchTest::SpyOn(int com_number) {
    for (SimulatedPort& port : ports_) {
        if (port.com_number == com_number) return *port.spy;
    }
    throw std::logic_error("no simulated port COM" + std::to_string(com_number));
}

void LineSpy::receive(std::span<const std::uint8_t> bytes,
                      const qvx::backends::LineFormat& sent_at) {
    {
        std::lock_guard held(mutex_);
        sent_.append(bytes.begin(), bytes.end());
    }
    device_.receive(bytes, sent_at);
}

std::string LineSpy::sent() const {
    std::lock_guard held(mutex_);
    return sent_;
}

void LineSpy::clear_sent() {
    std::lock_guard held(mutex_);
    sent_.clear();
}

void QvxTchTest::WriteRegistry(const RegistryLayout& layout) {
    qvx::reg::Session session(*store_, qvx::reg::LocalSystemToken());
    ASSERT_EQ(testing_support::WriteLayout(layout, session), ERROR_SUCCESS);
}

void QvxTchTest::LoadSerialDriver() {
    qvx::drivers::SerialPortTable table;
    for (SimulatedPort& port : ports_) {
        table.push_back(qvx::drivers::SerialPortConfig::Simulated(port.com_number, *port.spy));
    }
    nt::DRIVER_OBJECT* serial = nullptr;
    ASSERT_EQ(qvx::drivers::LoadSerialDriver(*kernel_, table, &serial), STATUS_SUCCESS);
    Keep(serial);
}

void QvxTchTest::Boot(const RegistryLayout& layout, bool with_serial, bool expect_started) {
    WriteRegistry(layout);
    if (with_serial) LoadSerialDriver();
    nt::DRIVER_OBJECT* beep = nullptr;
    ASSERT_EQ(qvx::drivers::LoadBeepDriver(*kernel_, beeps_, &beep), STATUS_SUCCESS);
    Keep(beep);
    nt::DRIVER_OBJECT* mouclass = nullptr;
    ASSERT_EQ(qvx::drivers::LoadMouseClassDriver(*kernel_, pointer_, &mouclass), STATUS_SUCCESS);
    Keep(mouclass);
    ASSERT_EQ(kernel_->drivers().Load(QvxTchDriverImage(), u"", &qvxtch_), STATUS_SUCCESS);
    Keep(qvxtch_);
    node_ = kernel_->pnp().CreateRootDevice(u"ROOT\\QVXTCH\\0000");
    ASSERT_EQ(kernel_->pnp().AddDrivers(node_, {qvxtch_, mouclass}), STATUS_SUCCESS);
    const NTSTATUS started = kernel_->pnp().Start(node_);
    if (expect_started) {
        ASSERT_EQ(started, STATUS_SUCCESS);
    }
}

void QvxTchTest::RemoveDevice() {
    process_.reset();  // its handles close first, as when the programs exit
    if (node_ == nullptr) return;
    EXPECT_EQ(kernel_->pnp().Remove(node_), STATUS_SUCCESS);
    node_ = nullptr;
}

nt::DEVICE_OBJECT* QvxTchTest::PointerPort(int index) {
    const std::u16string name =
        u"\\Device\\PointerPort" + std::u16string(1, static_cast<char16_t>(u'0' + index));
    NTSTATUS status = STATUS_SUCCESS;
    nt::DEVICE_OBJECT* device = kernel_->names().ReferenceDevice(name, &status);
    if (device != nullptr) nt::ObDereferenceObject(device);  // the test only looks at it
    return device;
}

void QvxTchTest::Tap(sim::Controller& controller) {
    controller.touch({1024, 1024}, sim::TouchKind::kFinger);
    clock_.run_for(100ms);
    controller.lift(true);
    clock_.run_for(200ms);
}

std::vector<nt::ErrorLogEntry> QvxTchTest::EntriesWithCode(std::uint32_t code) const {
    std::vector<nt::ErrorLogEntry> found;
    for (nt::ErrorLogEntry& entry : kernel_->error_log().Entries()) {
        if (entry.code == code) found.push_back(std::move(entry));
    }
    return found;
}

HANDLE QvxTchTest::OpenControl(int number) {
    HANDLE handle = nullptr;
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
    out.assign(output_size, 0);
    return process().DeviceIoControl(handle, code, input, out);
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string TextOf(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace qvxtch::testing
