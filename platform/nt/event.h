// Dispatcher objects that threads wait on: events (notification and synchronisation). Their
// signal state is guarded by the clock's lock, so that waits go through the clock.
#pragma once

#include "platform/nt/types.h"

namespace nt {

enum EVENT_TYPE : UCHAR { NotificationEvent = 0, SynchronizationEvent = 1 };

inline constexpr UCHAR kDispatcherEventNotification = 0;
inline constexpr UCHAR kDispatcherEventSynchronization = 1;
inline constexpr UCHAR kDispatcherTimerNotification = 8;

struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Reserved[3];
    LONG SignalState;
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
// Signals the event and returns its previous state. A synchronisation event releases one
// waiter and resets; a notification event releases all and stays set.
LONG KeSetEvent(KEVENT* event, LONG increment, BOOLEAN wait);
void KeClearEvent(KEVENT* event);
LONG KeResetEvent(KEVENT* event);
LONG KeReadStateEvent(KEVENT* event);

}  // namespace nt
