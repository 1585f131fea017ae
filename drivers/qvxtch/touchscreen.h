// One touchscreen of the driver: the device extension that its pointer-port device and its
// control device share, the driver-wide state, and the routines the driver's files offer each
// other.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "drivers/qvxtch/kernel_bindings.h"
#include "drivers/qvxtch/nt_serial_port.h"
#include "drivers/qvxtch/qvxtch_control.h"
#include "engine/controller_link.h"
#include "engine/params/parameter_set.h"
#include "engine/touch_engine.h"
#include "platform/nt/device_object.h"
#include "platform/nt/dpc.h"
#include "platform/nt/drivers/mouse_control_codes.h"
#include "platform/nt/irp.h"
#include "platform/nt/pool.h"
#include "platform/nt/power_types.h"
#include "platform/nt/remove_lock.h"
#include "platform/nt/timer.h"
#include "platform/nt/wmi.h"
#include "platform/nt/work_item.h"

namespace qvxtch {

inline constexpr nt::ULONG kPoolTag = nt::PoolTag("QvxT");
inline constexpr int kMaxPointerPorts = 64;
inline constexpr std::int64_t kStartRetryMs = 2000;
inline constexpr std::int64_t kTickMs = 55;
inline constexpr nt::ULONG kRemoveLockHighWater = 10;
// The control interface's private statuses as the requests' final status.
constexpr NTSTATUS PrivateStatus(std::uint32_t status) {
    return static_cast<NTSTATUS>(status);
}

inline constexpr std::uint32_t kTouchscreenMagic = nt::PoolTag("QvxT");

// The click sound's limits of the beep device.
inline constexpr std::uint32_t kBeepMinimumHz = 37;
inline constexpr std::uint32_t kBeepMaximumHz = 32767;

struct Touchscreen;

// Completes the session's pending raw read when the port's read for it ends.
class RawReadCompletion final : public engine::PortClient {
  public:
    explicit RawReadCompletion(Touchscreen& ts) : ts_(ts) {}
    void read_completed(engine::PortStatus status, std::size_t count, bool cancelled) override;
    void deferred_read() override {}

  private:
    Touchscreen& ts_;
};

// The command session of the control interface. Open, close and the owner name change under
// the session lock; the owner check of each request reads the owner atomically.
struct Session {
    nt::KSPIN_LOCK lock{};
    std::atomic<nt::FILE_OBJECT*> owner{nullptr};     // none: no session; written under lock
    std::atomic<nt::KTHREAD*> owner_thread{nullptr};  // written under lock
    std::uint8_t owner_name[kOwnerNameSize] = {};     // guarded by lock
    std::atomic<std::int32_t> byte_timeout_ms{0};     // 0: no limit
    // The owner's handle was closed while one of its requests polls the port: the poll ends.
    std::atomic<bool> owner_closing{false};
    bool ending = false;                  // guarded by lock: one end at a time does the work
    nt::IRP* pending_raw_read = nullptr;  // guarded by the cancel spin lock
};

// The device extension, made in the pointer-port device's extension memory and shared with the
// control device.
struct Touchscreen {
    Touchscreen();
    Touchscreen(const Touchscreen&) = delete;
    Touchscreen& operator=(const Touchscreen&) = delete;

    // Tells a live touchscreen from the control device's own zeroed extension, which the
    // control device gets back when its touchscreen is removed while a handle is still open.
    std::uint32_t magic = kTouchscreenMagic;
    nt::DRIVER_OBJECT* driver = nullptr;
    nt::DEVICE_OBJECT* port_device = nullptr;
    nt::DEVICE_OBJECT* control_device = nullptr;
    nt::PVOID control_own_extension = nullptr;  // restored before the control device goes

    std::uint32_t number = 0;      // the NNNN of the instance key
    std::uint32_t port_index = 0;  // i of "\Device\PointerPort<i>"
    std::u16string port_device_name;
    std::u16string control_name;
    std::u16string registry_path;  // the driver's service key

    engine::ParameterSet parameters;
    engine::TouchEngine engine;
    // Keeps the decoder (read completions) and the tick apart: they run on different threads.
    nt::KSPIN_LOCK engine_lock{};
    NtSerialPort port;
    KernelProtocolClock protocol_clock;
    DeviceErrorLog log;
    engine::ControllerLink link;

    nt::FILE_OBJECT* beep_file = nullptr;
    nt::DEVICE_OBJECT* beep_device = nullptr;
    std::atomic<bool> pointer_enabled{true};

    Session session;
    RawReadCompletion raw_completion{*this};
    nt::USHORT remembered_button = 0;  // the button flags' "down" bit of the last press

    // Failed start attempts since the port last opened or PortName changed; the first one
    // that cannot open the port writes the log entry, the retries do not. Only the start work
    // item and reloads (which never run at once: see start_busy) touch it.
    std::uint32_t start_failures = 0;
    // The read loop's read failed (the port went away or is no serial port): the next start
    // attempt closes the port and opens it again. Set at dispatch level, atomic.
    std::atomic<bool> port_failed{false};
    // A reload changed PortName while a session owned the line: the port changes when the
    // session ends. Atomic.
    std::atomic<bool> port_change_pending{false};
    nt::KTIMER start_timer{};
    nt::KDPC start_dpc{};
    nt::WORK_QUEUE_ITEM start_work{};
    // A start attempt is queued or running, or a reload is under way: they open and close the
    // port one at a time. Claimed with exchange(true), atomic.
    std::atomic<bool> start_busy{false};
    nt::KTIMER tick_timer{};
    nt::KDPC tick_dpc{};

    nt::MOUSE_ATTRIBUTES attributes{};
    nt::MOUSE_INPUT_DATA input{};

    nt::DEVICE_OBJECT* lower = nullptr;
    nt::DEVICE_OBJECT* pdo = nullptr;
    nt::IO_REMOVE_LOCK remove_lock{};
    nt::WMILIB_CONTEXT wmi{};
    nt::UNICODE_STRING wmi_registry_path{};
    nt::DEVICE_POWER_STATE power_state = nt::PowerDeviceD0;
    bool wmi_registered = false;
    std::atomic<bool> shut_down{false};
    // Control requests (device control, cleanup, close) running on the touchscreen; shut down
    // waits until none is left before it closes the port. Atomic; see ControlRequestScope.
    std::atomic<int> requests_in_progress{0};
};

// Counts one control request for the touchscreen's shut down to wait for. Entered first and
// then checked: a request that enters after shut down began sees it and leaves (admitted()
// false), so shut down never closes the port under a running request.
class ControlRequestScope {
  public:
    explicit ControlRequestScope(Touchscreen* ts) : ts_(ts) {
        ts_->requests_in_progress.fetch_add(1);
        admitted_ = !ts_->shut_down.load();
    }
    ~ControlRequestScope() { ts_->requests_in_progress.fetch_sub(1); }
    ControlRequestScope(const ControlRequestScope&) = delete;
    ControlRequestScope& operator=(const ControlRequestScope&) = delete;
    bool admitted() const { return admitted_; }

  private:
    Touchscreen* ts_;
    bool admitted_ = false;
};

// The driver-object extension: what the whole driver shares.
struct DriverState {
    std::u16string registry_path;  // the service key
    std::string base_key;          // relative to the machine root, "...\Parameters"
    std::uint32_t ts_number = 1;   // TSNumber
    std::uint32_t devices_created = 0;
    // The connection to the mouse class, one for the whole driver.
    nt::DEVICE_OBJECT* class_device = nullptr;
    nt::PSERVICE_CALLBACK_ROUTINE class_service = nullptr;
};

// The device's touchscreen; nullptr for a control device whose touchscreen has been removed.
Touchscreen* TouchscreenOf(nt::DEVICE_OBJECT* device);
DriverState* DriverStateOf(nt::DRIVER_OBJECT* driver);

NTSTATUS CompleteRequest(nt::IRP* irp, NTSTATUS status, nt::ULONG_PTR information = 0);
// Passes the request to the next driver of the pointer-port device's stack.
NTSTATUS PassDown(Touchscreen* ts, nt::IRP* irp);
// Passes the request down and waits until the lower drivers finish it; the caller completes it.
NTSTATUS ForwardAndWait(Touchscreen* ts, nt::IRP* irp, bool power = false);

// Add-device (add_device.cpp).
NTSTATUS AddDevice(nt::DRIVER_OBJECT* driver, nt::DEVICE_OBJECT* pdo);
// Reads the instance, user and video-mode values and applies them to the engine (passive).
void ReadParameters(Touchscreen* ts);

// Dispatch routines.
NTSTATUS DispatchInternalControl(nt::DEVICE_OBJECT* device, nt::IRP* irp);
NTSTATUS DispatchDeviceControl(nt::DEVICE_OBJECT* device, nt::IRP* irp);
NTSTATUS DispatchPnp(nt::DEVICE_OBJECT* device, nt::IRP* irp);
NTSTATUS DispatchPower(nt::DEVICE_OBJECT* device, nt::IRP* irp);
NTSTATUS DispatchSystemControl(nt::DEVICE_OBJECT* device, nt::IRP* irp);

// Start, reload and tick (touchscreen_start.cpp).
void ArmStartTimer(Touchscreen* ts);
void StartTick(Touchscreen* ts);
NTSTATUS StartAttempt(Touchscreen* ts);
// The read loop's read failed (dispatch level): a start attempt reopens the port in 2 s.
void PortReadFailed(void* context);
// Queues a start attempt on the work item now (no-op while one is queued or after shut down).
void QueueStartAttempt(Touchscreen* ts);
NTSTATUS Reload(Touchscreen* ts);
void StopTimers(Touchscreen* ts);

// Pointer output and the click sound (pointer_output.cpp).
void PointerEvent(void* user, engine::PointerType type, std::uint32_t kind, std::uint16_t x,
                  std::uint16_t y);
void ClickSound(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms);
NTSTATUS OpenBeepDevice(Touchscreen* ts);
void CloseBeepDevice(Touchscreen* ts);

// The command session (command_session.cpp).
// Ends the session when the file owns it, or when the thread (if given) is its owner thread:
// the pending raw read is cancelled and the driver reads the port again. False: not ended.
bool EndSession(Touchscreen* ts, nt::FILE_OBJECT* file, nt::KTHREAD* thread);
// The owner name stored at session opening; zeros when no session is open.
void CopyOwnerName(Touchscreen* ts, std::uint8_t (&name)[kOwnerNameSize]);
// Cancels the pending raw read issued through the file (any, for nullptr).
void CancelRawReadOf(Touchscreen* ts, nt::FILE_OBJECT* file);
NTSTATUS StartRawRead(Touchscreen* ts, nt::IRP* irp);
NTSTATUS SessionControl(Touchscreen* ts, nt::IRP* irp, std::uint32_t code);

// WMI (wmi_port_information.cpp).
void InitialiseWmi(Touchscreen* ts);

// Shut down, once (pnp.cpp).
void ShutDown(Touchscreen* ts);

}  // namespace qvxtch
