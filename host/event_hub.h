// The host's events for its clients: display changes, device interface arrivals and removals,
// and the removal steps of a device a client holds open. Producers publish here; the socket
// server's connections subscribe and carry each event to their client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::host {

class EventHub {
  public:
    // Sends an event of one kind (a win::host_link::EventKind bit) to every subscriber of that
    // kind and returns at once, without waiting for their answers.
    void Publish(std::uint32_t kind, std::string text, std::vector<std::uint8_t> bytes);
};

}  // namespace qvx::host
