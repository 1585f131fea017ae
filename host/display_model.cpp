// The host's display layout.
#include "host/display_model.h"

#include <utility>

#include "host/event_hub.h"

namespace qvx::host {

DisplayModel::DisplayModel(std::string spec, EventHub& events)
    : spec_(std::move(spec)), events_(events) {}

QueryAnswer DisplayModel::Query(win::host_link::QueryKind /*kind*/,
                                std::span<const std::uint8_t> /*argument*/) {
    return {STATUS_NOT_IMPLEMENTED, "the host keeps no display layout yet", {}};
}

}  // namespace qvx::host
