// The port operations as requests to the serial driver. Device controls rely on the serial
// driver completing them at once, as it does; their completion only frees the request. Reads use
// one reusable request whose completion hands the bytes to the read's client.
#include "drivers/qvxtch/nt_serial_port.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/qvxtch/touchscreen.h"
#include "platform/base/strings.h"
#include "platform/nt/cancel.h"
#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/nt/file_object.h"
#include "platform/nt/io_call.h"
#include "platform/nt/pool.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

namespace {

NTSTATUS FreeRequest(DEVICE_OBJECT*, IRP* irp, PVOID buffer) {
    if (buffer != nullptr) ExFreePool(buffer);
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A read's client that lets a passive-level caller wait for the read's end.
class WaitingClient final : public engine::PortClient {
  public:
    WaitingClient() { KeInitializeEvent(&done_, NotificationEvent, FALSE); }
    void read_completed(engine::PortStatus status, std::size_t count, bool) override {
        status_ = status;
        count_ = count;
        KeSetEvent(&done_, 0, FALSE);
    }
    void deferred_read() override {}
    void wait() { KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, nullptr); }
    engine::PortStatus status() const { return status_; }
    std::size_t count() const { return count_; }

  private:
    KEVENT done_{};
    engine::PortStatus status_ = engine::kPortSuccess;
    std::size_t count_ = 0;
};

// One device control's system buffer and the means to wait for its end. The completion and the
// caller each hold it; whichever lets go last frees it, so a control that the serial driver
// leaves pending where the caller cannot wait (dispatch level) frees itself when it ends.
// The serial records fit in the request itself, so a control costs one pool block; a larger
// buffer is a block of its own.
struct ControlRequest {
    static constexpr std::size_t kInlineSize = 32;
    KEVENT done{};
    NTSTATUS status = STATUS_PENDING;
    std::atomic<int> holders{2};
    std::uint8_t* buffer = nullptr;
    std::uint8_t inline_buffer[kInlineSize] = {};
};

void ReleaseControl(ControlRequest* request) {
    if (request->holders.fetch_sub(1) != 1) return;
    if (request->buffer != request->inline_buffer) ExFreePool(request->buffer);
    request->~ControlRequest();
    ExFreePool(request);
}

NTSTATUS ControlDone(DEVICE_OBJECT*, IRP* irp, PVOID context) {
    auto* request = static_cast<ControlRequest*>(context);
    request->status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    KeSetEvent(&request->done, 0, FALSE);
    ReleaseControl(request);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

ControlRequest* NewControlRequest(std::size_t buffer_size) {
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlRequest), kPoolTag);
    if (memory == nullptr) return nullptr;
    auto* request = new (memory) ControlRequest;
    request->buffer = buffer_size <= ControlRequest::kInlineSize
                          ? request->inline_buffer
                          : static_cast<std::uint8_t*>(
                                ExAllocatePoolWithTag(NonPagedPool, buffer_size, kPoolTag));
    if (request->buffer == nullptr) {
        request->~ControlRequest();
        ExFreePool(memory);
        return nullptr;
    }
    std::memset(request->buffer, 0, buffer_size);
    KeInitializeEvent(&request->done, NotificationEvent, FALSE);
    return request;
}

}  // namespace

NtSerialPort::NtSerialPort() {
    KeInitializeDpc(&read_dpc_, DeferredRead, this);
}

NtSerialPort::~NtSerialPort() {
    close();
}

engine::PortStatus NtSerialPort::open(std::string_view port_name) {
    if (device_ != nullptr) return STATUS_SUCCESS;
    std::u16string name = qvx::Utf8ToUtf16(qvx::AnsiToUtf8(port_name));
    if (name.empty() || name.front() != u'\\') name = u"\\DosDevices\\" + name;
    UNICODE_STRING counted{};
    RtlInitUnicodeString(&counted, name.c_str());
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoGetDeviceObjectPointer(&counted, FILE_ALL_ACCESS, &file, &device);
    if (!NT_SUCCESS(status)) return status;
    // Reads and serial controls sent to another kind of device fail or mean something else.
    if (device->DeviceType != FILE_DEVICE_SERIAL_PORT) {
        ObfDereferenceObject(file);
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    read_irp_ = IoAllocateIrp(device->StackSize, FALSE);
    if (read_irp_ == nullptr) {
        ObfDereferenceObject(file);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    file_ = file;
    device_ = device;
    return STATUS_SUCCESS;
}

// Passive level. A read completion or a deferred read already running on another processor
// finishes before the request and the file go.
void NtSerialPort::close() {
    if (device_ == nullptr) return;
    closing_.store(true);
    cancel_read();
    KeRemoveQueueDpc(&read_dpc_);
    while (callbacks_running_.load() != 0)
        DelayMs(1);
    if (read_irp_ != nullptr) IoFreeIrp(read_irp_);
    read_irp_ = nullptr;
    read_outstanding_.store(false);
    ObfDereferenceObject(file_);
    file_ = nullptr;
    device_ = nullptr;
    closing_.store(false);
}

// The system buffer holds the larger of input and output. A control still pending is waited
// for at passive level; at dispatch level it reports STATUS_PENDING and its output is lost.
NTSTATUS NtSerialPort::control(ULONG code, const void* input, ULONG input_length, void* output,
                               ULONG output_length) {
    if (device_ == nullptr) return STATUS_UNSUCCESSFUL;
    IRP* irp = IoAllocateIrp(device_->StackSize, FALSE);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    ControlRequest* request = NewControlRequest(std::max(input_length, output_length));
    if (request == nullptr) {
        IoFreeIrp(irp);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (input != nullptr && input_length != 0) std::memcpy(request->buffer, input, input_length);
    irp->AssociatedIrp.SystemBuffer = request->buffer;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->FileObject = file_;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
    next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    IoSetCompletionRoutine(irp, ControlDone, request, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(device_, irp);
    if (status == STATUS_PENDING && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        KeWaitForSingleObject(&request->done, Executive, KernelMode, FALSE, nullptr);
        status = request->status;
    }
    if (output != nullptr && status != STATUS_PENDING && NT_SUCCESS(status)) {
        std::memcpy(output, request->buffer, output_length);
    }
    ReleaseControl(request);
    return status;
}

engine::PortStatus NtSerialPort::set_timeouts(const engine::SerialTimeouts& t) {
    const SERIAL_TIMEOUTS timeouts{t.read_interval_ms, t.read_total_multiplier_ms,
                                   t.read_total_constant_ms, t.write_total_multiplier_ms,
                                   t.write_total_constant_ms};
    return control(IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr, 0);
}

engine::PortStatus NtSerialPort::set_baud_rate(std::uint32_t baud_rate) {
    const SERIAL_BAUD_RATE rate{baud_rate};
    return control(IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof rate, nullptr, 0);
}

engine::PortStatus NtSerialPort::set_line_control(const engine::LineControl& line) {
    const SERIAL_LINE_CONTROL control_record{
        static_cast<UCHAR>(line.stop_bits == 2 ? STOP_BITS_2 : STOP_BIT_1), NO_PARITY,
        line.data_bits};
    return control(IOCTL_SERIAL_SET_LINE_CONTROL, &control_record, sizeof control_record, nullptr,
                   0);
}

std::optional<std::uint32_t> NtSerialPort::queued_count() {
    SERIAL_STATUS status{};
    const NTSTATUS result =
        control(IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status, sizeof status);
    if (result == STATUS_PENDING || !NT_SUCCESS(result)) return std::nullopt;
    return status.AmountInInQueue;
}

engine::PortStatus NtSerialPort::purge_receive() {
    const ULONG mask = SERIAL_PURGE_RXCLEAR;
    return control(IOCTL_SERIAL_PURGE, &mask, sizeof mask, nullptr, 0);
}

engine::PortStatus NtSerialPort::write(std::span<const std::uint8_t> bytes) {
    if (device_ == nullptr) return STATUS_UNSUCCESSFUL;
    IRP* irp = IoAllocateIrp(device_->StackSize, FALSE);
    void* copy =
        irp != nullptr ? ExAllocatePoolWithTag(NonPagedPool, bytes.size() + 1, kPoolTag) : nullptr;
    if (copy == nullptr) {
        if (irp != nullptr) IoFreeIrp(irp);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    irp->AssociatedIrp.SystemBuffer = copy;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_WRITE;
    next->FileObject = file_;
    next->Parameters.Write.Length = static_cast<ULONG>(bytes.size());
    IoSetCompletionRoutine(irp, FreeRequest, copy, TRUE, TRUE, TRUE);
    // A write still pending counts as success (STATUS_PENDING is a success status).
    return IoCallDriver(device_, irp);
}

engine::PortStatus NtSerialPort::read(std::span<std::uint8_t> buffer, engine::PortClient& client) {
    if (device_ == nullptr || read_outstanding_.load()) return STATUS_UNSUCCESSFUL;
    if (read_irp_ == nullptr) read_irp_ = IoAllocateIrp(device_->StackSize, FALSE);
    if (read_irp_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoReuseIrp(read_irp_, STATUS_SUCCESS);
    read_irp_->AssociatedIrp.SystemBuffer = buffer.data();
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(read_irp_);
    next->MajorFunction = IRP_MJ_READ;
    next->FileObject = file_;
    next->Parameters.Read.Length = static_cast<ULONG>(buffer.size());
    IoSetCompletionRoutine(read_irp_, ReadDone, this, TRUE, TRUE, TRUE);
    read_client_ = &client;
    read_outstanding_.store(true);
    const NTSTATUS status = IoCallDriver(device_, read_irp_);
    return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

NTSTATUS NtSerialPort::ReadDone(DEVICE_OBJECT*, IRP* irp, PVOID context) {
    auto* port = static_cast<NtSerialPort*>(context);
    const CallbackScope scope(*port);
    if (irp != port->read_irp_) {
        // A read given up by cancel_read whose end came late: it was replaced already.
        IoFreeIrp(irp);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    engine::PortClient* client = port->read_client_;
    port->read_outstanding_.store(false);
    const NTSTATUS status = irp->IoStatus.Status;
    KIRQL old = 0;
    if (port->completion_lock_ != nullptr) KeAcquireSpinLock(port->completion_lock_, &old);
    client->read_completed(status, irp->IoStatus.Information, status == STATUS_CANCELLED);
    if (port->completion_lock_ != nullptr) KeReleaseSpinLock(port->completion_lock_, old);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void NtSerialPort::cancel_read() {
    if (!read_outstanding_.load()) return;
    IoCancelIrp(read_irp_);
    if (!read_outstanding_.load()) return;
    // The serial driver did not end the read in the cancel: the old request is freed by its
    // completion, and the next read gets a fresh one.
    read_irp_ = nullptr;
    read_outstanding_.store(false);
}

void NtSerialPort::queue_deferred_read(engine::PortClient& client) {
    deferred_client_ = &client;
    KeInsertQueueDpc(&read_dpc_, nullptr, nullptr);
}

void NtSerialPort::DeferredRead(KDPC*, PVOID context, PVOID, PVOID) {
    auto* port = static_cast<NtSerialPort*>(context);
    const CallbackScope scope(*port);
    if (port->closing_.load() || port->device_ == nullptr) return;
    if (port->deferred_client_ != nullptr) port->deferred_client_->deferred_read();
}

engine::PortStatus NtSerialPort::read_and_wait(std::span<std::uint8_t> buffer, std::size_t* count) {
    WaitingClient waiter;
    const engine::PortStatus status = read(buffer, waiter);
    if (!NT_SUCCESS(status)) return status;
    waiter.wait();
    *count = waiter.count();
    return waiter.status();
}

}  // namespace qvxtch
