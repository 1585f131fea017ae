// Bringing a touchscreen up: start attempts from the 2-second timer through a work item until
// one succeeds or opens the port, the reload of the registry values, and the engine's 55 ms
// tick.
#include "drivers/qvxtch/touchscreen.h"
#include "engine/params/config_builder.h"
#include "platform/nt/irql.h"
#include "platform/nt/wait.h"

namespace qvxtch {

using namespace nt;

namespace {

// A failed attempt counts and re-arms the start timer.
NTSTATUS Attempt(Touchscreen* ts) {
    const NTSTATUS status = StartAttempt(ts);
    if (!NT_SUCCESS(status) && !ts->shut_down.load()) {
        ++ts->start_failures;
        ArmStartTimer(ts);
    }
    return status;
}

void StartWork(PVOID context) {
    auto* ts = static_cast<Touchscreen*>(context);
    if (!ts->shut_down.load() && !ts->link.is_open()) Attempt(ts);
    ts->start_queued.store(false);
}

void StartTimerExpired(KDPC*, PVOID context, PVOID, PVOID) {
    auto* ts = static_cast<Touchscreen*>(context);
    if (ts->shut_down.load() || ts->start_queued.exchange(true)) return;
    ExInitializeWorkItem(&ts->start_work, StartWork, ts);
    ExQueueWorkItem(&ts->start_work, DelayedWorkQueue);
}

void TickExpired(KDPC*, PVOID context, PVOID, PVOID) {
    auto* ts = static_cast<Touchscreen*>(context);
    if (ts->shut_down.load()) return;
    KeAcquireSpinLockAtDpcLevel(&ts->engine_lock);
    ts->engine.tick();
    KeReleaseSpinLockFromDpcLevel(&ts->engine_lock);
    KeSetTimer(&ts->tick_timer, RelativeMs(kTickMs), &ts->tick_dpc);
}

}  // namespace

void ArmStartTimer(Touchscreen* ts) {
    if (ts->start_dpc.DeferredRoutine == nullptr) {
        KeInitializeTimer(&ts->start_timer);
        KeInitializeDpc(&ts->start_dpc, StartTimerExpired, ts);
    }
    KeSetTimer(&ts->start_timer, RelativeMs(kStartRetryMs), &ts->start_dpc);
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
// then found no controller is not repeated, and the read loop stays on the open port.
NTSTATUS StartAttempt(Touchscreen* ts) {
    if (ts->link.is_open()) return STATUS_SUCCESS;
    const NTSTATUS beep = OpenBeepDevice(ts);
    if (!NT_SUCCESS(beep)) return beep;
    const engine::InstanceValues& instance = ts->parameters.instance;
    if (instance.port_name.empty()) return STATUS_SUCCESS;
    const engine::PortStatus opened = ts->link.open(instance.port_name, instance.baudrate);
    if (!engine::port_succeeded(opened)) return opened;
    ts->link.start_reading();
    const int found = ts->link.handshake(instance.baudrate);
    if (found != 0) return static_cast<NTSTATUS>(found);
    return ts->link.initialise(ts->parameters.user.pen_mode);
}

NTSTATUS Reload(Touchscreen* ts) {
    const std::string old_port = ts->parameters.instance.port_name;
    const std::uint32_t old_baud_rate = ts->parameters.instance.baudrate;
    ReadParameters(ts);
    ts->engine.apply(engine::BuildSerialEngineConfig(ts->parameters));
    const engine::InstanceValues& instance = ts->parameters.instance;
    if (instance.port_name != old_port) {
        ts->link.close();
        return Attempt(ts);
    }
    if (instance.baudrate != old_baud_rate) return ts->link.set_baud_rate(instance.baudrate);
    return STATUS_SUCCESS;
}

}  // namespace qvxtch
