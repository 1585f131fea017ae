// Events.
#include "platform/nt/event.h"

#include "platform/nt/kernel.h"

namespace nt {

// Initialising and setting write the state inside clock().update, while clearing, resetting and
// reading only hold clock().lock().
void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    auto& clock = CurrentKernel().clock();
    clock.update([&] {
        event->Header.Type = type == SynchronizationEvent ? kDispatcherEventSynchronization
                                                          : kDispatcherEventNotification;
        event->Header.SignalState = state ? 1 : 0;
    });
}

// increment and wait are ignored; the return is the state before the call, so 1 when the event was
// already set.
LONG KeSetEvent(KEVENT* event, LONG /*increment*/, BOOLEAN /*wait*/) {
    LONG previous = 0;
    CurrentKernel().clock().update([&] {
        previous = event->Header.SignalState;
        event->Header.SignalState = 1;
    });
    return previous;
}

void KeClearEvent(KEVENT* event) {
    auto held = CurrentKernel().clock().lock();
    event->Header.SignalState = 0;
}

// Like KeClearEvent, but also returns the state it replaced.
LONG KeResetEvent(KEVENT* event) {
    auto held = CurrentKernel().clock().lock();
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

LONG KeReadStateEvent(KEVENT* event) {
    auto held = CurrentKernel().clock().lock();
    return event->Header.SignalState;
}

}  // namespace nt
