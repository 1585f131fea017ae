// Bringing a touchscreen up: start attempts from the 2-second timer through a work item until
// one succeeds or opens the port, the reload of the registry values, and the engine's 55 ms
// tick.
#include "drivers/qvxtch/touchscreen.h"
#include "engine/params/config_builder.h"
#include "platform/base/strings.h"
#include "platform/nt/irql.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

namespace {

constexpr std::int64_t kStartBusyPollMs = 10;

// A failed attempt counts and re-arms the start timer.
NTSTATUS Attempt(Touchscreen* ts) {
    const NTSTATUS status = StartAttempt(ts);
    if (!NT_SUCCESS(status) && !ts->shut_down.load()) {
        ++ts->start_failures;
        ArmStartTimer(ts);
    }
    return status;
}

// A port whose read failed is closed first, so the attempt opens it again. While a session
// owns the line the attempt waits: the driver's reads would compete with the session's.
void StartWork(PVOID context) {
    auto* ts = static_cast<Touchscreen*>(context);
    if (ts->session.owner.load() != nullptr) {
        if (!ts->shut_down.load()) ArmStartTimer(ts);
    } else if (!ts->shut_down.load()) {
        if (ts->port_failed.exchange(false)) ts->link.close();
        if (!ts->link.is_open()) Attempt(ts);
    }
    ts->start_busy.store(false);
}

void StartTimerExpired(KDPC*, PVOID context, PVOID, PVOID) {
    QueueStartAttempt(static_cast<Touchscreen*>(context));
}

void TickExpired(KDPC*, PVOID context, PVOID, PVOID) {
    auto* ts = static_cast<Touchscreen*>(context);
    if (ts->shut_down.load()) return;
    KeAcquireSpinLockAtDpcLevel(&ts->engine_lock);
    ts->engine.tick();
    KeReleaseSpinLockFromDpcLevel(&ts->engine_lock);
    KeSetTimer(&ts->tick_timer, RelativeMs(kTickMs), &ts->tick_dpc);
}

// The handshake's outcome as the start attempt's status: a controller that does not answer is
// a device that is not connected.
NTSTATUS StatusOfHandshake(engine::HandshakeResult result) {
    switch (result) {
        case engine::HandshakeResult::found:
            return STATUS_SUCCESS;
        case engine::HandshakeResult::no_answer:
        case engine::HandshakeResult::no_answer_after_switch:
            return STATUS_DEVICE_NOT_CONNECTED;
        case engine::HandshakeResult::format_failed:
            return STATUS_UNSUCCESSFUL;
    }
    return STATUS_UNSUCCESSFUL;
}

// Start attempts and reloads open and close the port: one at a time.
void ClaimStart(Touchscreen* ts) {
    while (ts->start_busy.exchange(true))
        DelayMs(kStartBusyPollMs);
}

}  // namespace

void ArmStartTimer(Touchscreen* ts) {
    if (ts->start_dpc.DeferredRoutine == nullptr) {
        KeInitializeTimer(&ts->start_timer);
        KeInitializeDpc(&ts->start_dpc, StartTimerExpired, ts);
    }
    KeSetTimer(&ts->start_timer, RelativeMs(kStartRetryMs), &ts->start_dpc);
}

// While an attempt or a reload is under way the timer tries again later, so no attempt is
// lost to the collision.
void QueueStartAttempt(Touchscreen* ts) {
    if (ts->shut_down.load()) return;
    if (ts->start_busy.exchange(true)) {
        ArmStartTimer(ts);
        return;
    }
    ExInitializeWorkItem(&ts->start_work, StartWork, ts);
    ExQueueWorkItem(&ts->start_work, DelayedWorkQueue);
}

// The read loop has stopped and logged the failure once; the port is opened afresh by a start
// attempt after the usual 2 seconds, not at once, so a port that fails every read costs one
// attempt and one entry every 2 seconds.
void PortReadFailed(void* context) {
    auto* ts = static_cast<Touchscreen*>(context);
    if (ts->shut_down.load()) return;
    ts->port_failed.store(true);
    ArmStartTimer(ts);
}

void StartTick(Touchscreen* ts) {
    KeInitializeTimer(&ts->tick_timer);
    KeInitializeDpc(&ts->tick_dpc, TickExpired, ts);
    KeSetTimer(&ts->tick_timer, RelativeMs(kTickMs), &ts->tick_dpc);
}

void StopTimers(Touchscreen* ts) {
    KeCancelTimer(&ts->start_timer);
    KeRemoveQueueDpc(&ts->start_dpc);
    KeCancelTimer(&ts->tick_timer);
    KeRemoveQueueDpc(&ts->tick_dpc);
}

// Only whether the port is open decides whether to try: an attempt that opened the port and
// then found no controller is not repeated, and the read loop stays on the open port. A port
// that cannot be opened, or names no serial port, is logged on the first failed attempt only.
NTSTATUS StartAttempt(Touchscreen* ts) {
    if (ts->link.is_open()) return STATUS_SUCCESS;
    const NTSTATUS beep = OpenBeepDevice(ts);
    if (!NT_SUCCESS(beep)) return beep;
    const engine::InstanceValues& instance = ts->parameters.instance;
    if (instance.port_name.empty()) return STATUS_SUCCESS;
    const engine::PortStatus opened = ts->link.open(instance.port_name, instance.baudrate);
    if (!engine::port_succeeded(opened)) {
        if (ts->start_failures == 0) {
            WriteLogEntry(
                ts->port_device, static_cast<std::uint32_t>(engine::LogCode::controller_not_found),
                LogSite::port_open, qvx::Utf8ToUtf16(qvx::AnsiToUtf8(instance.port_name)));
        }
        return opened;
    }
    ts->start_failures = 0;
    ts->link.start_reading();
    const NTSTATUS found = StatusOfHandshake(ts->link.handshake(instance.baudrate));
    if (!NT_SUCCESS(found)) return found;
    return ts->link.initialise(ts->parameters.user.pen_mode);
}

// A PortName change while a session owns the line waits for the session's end (the session's
// reads and the driver's would compete for the controller's bytes).
NTSTATUS Reload(Touchscreen* ts) {
    ClaimStart(ts);
    const std::string old_port = ts->parameters.instance.port_name;
    const std::uint32_t old_baud_rate = ts->parameters.instance.baudrate;
    ReadParameters(ts);
    KIRQL old = 0;
    KeAcquireSpinLock(&ts->engine_lock, &old);
    ts->engine.apply(engine::BuildSerialEngineConfig(ts->parameters));
    KeReleaseSpinLock(&ts->engine_lock, old);
    const engine::InstanceValues& instance = ts->parameters.instance;
    NTSTATUS status = STATUS_SUCCESS;
    if (instance.port_name != old_port) {
        ts->start_failures = 0;
        if (ts->session.owner.load() != nullptr) {  // see ResumeDriverReading
            ts->port_change_pending.store(true);
        } else {
            ts->link.close();
            status = Attempt(ts);
        }
    } else if (instance.baudrate != old_baud_rate) {
        status = ts->link.set_baud_rate(instance.baudrate);
    }
    ts->start_busy.store(false);
    return status;
}

}  // namespace qvxtch
