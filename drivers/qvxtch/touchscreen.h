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

// The command session of the control interface.
struct Session {
    nt::FILE_OBJECT* owner = nullptr;  // none: no session
    nt::KTHREAD* owner_thread = nullptr;
    std::uint8_t owner_name[kOwnerNameSize] = {};
    std::int32_t byte_timeout_ms = 0;  // 0: no limit
    // The owner's handle was closed while one of its requests polls the port: the poll ends.
    std::atomic<bool> owner_closing{false};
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

    std::uint32_t start_failures = 0;
    nt::KTIMER start_timer{};
    nt::KDPC start_dpc{};
    nt::WORK_QUEUE_ITEM start_work{};
    std::atomic<bool> start_queued{false};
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
NTSTATUS Reload(Touchscreen* ts);
void StopTimers(Touchscreen* ts);

// Pointer output and the click sound (pointer_output.cpp).
void PointerEvent(void* user, engine::PointerType type, std::uint32_t kind, std::uint16_t x,
                  std::uint16_t y);
void ClickSound(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms);
NTSTATUS OpenBeepDevice(Touchscreen* ts);
void CloseBeepDevice(Touchscreen* ts);

// The command session (command_session.cpp).
void EndSession(Touchscreen* ts);
// Cancels the pending raw read issued through the file (any, for nullptr).
void CancelRawReadOf(Touchscreen* ts, nt::FILE_OBJECT* file);
NTSTATUS StartRawRead(Touchscreen* ts, nt::IRP* irp);
NTSTATUS SessionControl(Touchscreen* ts, nt::IRP* irp, std::uint32_t code);

// WMI (wmi_port_information.cpp).
void InitialiseWmi(Touchscreen* ts);

// Shut down, once (pnp.cpp).
void ShutDown(Touchscreen* ts);

}  // namespace qvxtch
