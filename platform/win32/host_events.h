// The host's events for a user program: display changes, device interface arrivals and removals,
// and the removal steps of a device the program holds open (what the window layer turns into
// WM_DEVICECHANGE). A process asks for them over its host link; the host sends each event once
// and the link runs the callback on a thread of its own, one event at a time in the host's order.
//
// A callback's result answers the event. It matters for a query-remove only: a success lets the
// removal go on, an error vetoes it (the host then sends remove-cancelled). A program that holds
// the device open answers a query-remove by closing its handle first, as it would on the
// platform, since the driver may refuse a removal while a file is open. A callback may call the
// host itself (close a handle, send a device control).
//
// Only processes served by a host have events: a process whose devices are an in-process
// kernel's gets ERROR_NOT_SUPPORTED.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/base/status.h"
#include "platform/win32/host_protocol.h"
#include "platform/win32/win_types.h"

namespace win {

struct HostEvent {
    std::uint32_t kind = 0;  // one host_link::EventKind bit
    // The removal steps (kEventQueryRemove, kEventRemoveComplete, kEventRemoveCancelled): the
    // handle the notification was asked for.
    HANDLE handle = nullptr;
    // The interface events: the interface's name as CreateFile takes it ("\\?\ROOT#..."), ANSI.
    std::string name;
    // The interface events: the class GUID (16 bytes as in memory); a display change: the
    // layout's record.
    std::vector<std::uint8_t> bytes;
};

// The result answers the event; see above.
using HostEventCallback = std::function<NTSTATUS(const HostEvent& event)>;

// Subscribes the calling process to kinds of the host's events (host_link::kEventDisplayChange,
// kEventInterfaceArrival, kEventInterfaceRemoval, as bits), replacing its earlier choice and
// callback; kinds 0 stops them. ERROR_SUCCESS; ERROR_INVALID_PARAMETER for a bit that is not
// one of those; ERROR_NOT_SUPPORTED without a host link; the link's error when the host cannot
// be reached (ERROR_DEVICE_NOT_CONNECTED once it is lost).
DWORD SubscribeHostEvents(std::uint32_t kinds, HostEventCallback callback);

// Asks for the removal steps of the device behind a device handle of the calling process (as
// RegisterDeviceNotification with DBT_DEVTYP_HANDLE): query-remove, then remove-complete or
// remove-cancelled; a surprise removal gives remove-complete alone. A second call for the same
// handle replaces the callback. The notification ends when the handle is closed, after
// remove-complete, or by UnsubscribeDeviceHandleEvents. ERROR_INVALID_HANDLE for a handle that
// is not a device.
DWORD SubscribeDeviceHandleEvents(HANDLE device, HostEventCallback callback);
// Ends the handle's notification (ERROR_SUCCESS also when none was asked for).
DWORD UnsubscribeDeviceHandleEvents(HANDLE device);

}  // namespace win
