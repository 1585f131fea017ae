// The host link's window requests, answered from the broker of windows for one client: what the
// socket server runs for a kWindow request, and the frames that carry the broker's deliveries to
// the client.
#pragma once

#include "host/window_broker.h"
#include "platform/win32/host_protocol.h"

namespace qvx::host {

// The reply to a kWindow request of `client`. A send waits here for the receiver's answer (on
// the calling thread: the connection's thread for the sending program's thread).
win::host_link::Message RunWindowRequest(WindowBroker& broker, int client,
                                         const win::host_link::Message& request);

// The frame that carries a delivery to its client (a kWindowDelivery, numbered by the broker).
win::host_link::Message DeliveryMessage(const WindowDelivery& delivery);

}  // namespace qvx::host
