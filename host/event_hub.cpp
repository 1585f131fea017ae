// Carrying the host's events to the clients that subscribed to them.
#include "host/event_hub.h"

namespace qvx::host {

void EventHub::Publish(std::uint32_t /*kind*/, std::string /*text*/,
                       std::vector<std::uint8_t> /*bytes*/) {}

}  // namespace qvx::host
