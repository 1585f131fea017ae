// The host's display layout: made from --displays, answered to the display queries, replaced by
// a client's kSetDisplays and published to the subscribers of display changes.
#include "host/display_model.h"

#include <utility>

#include "host/display_xrandr.h"
#include "host/event_hub.h"

namespace qvx::host {

bool DisplayLayoutFromOption(const std::string& value, win::DisplayLayout* layout,
                             std::string* error) {
    if (value.empty()) {
        *layout = win::DefaultDisplayLayout();
        return true;
    }
    if (value == "x") return DisplayLayoutFromXRandR(layout, error);
    std::string problem;
    if (win::ParseDisplayLayout(value, layout, &problem)) return true;
    *error = "--displays " + value + ": " + problem;
    return false;
}

DisplayModel::DisplayModel(win::DisplayLayout layout, EventHub& events)
    : layout_(std::move(layout)), events_(events) {}

win::DisplayLayout DisplayModel::layout() const {
    std::lock_guard held(mutex_);
    return layout_;
}

QueryAnswer DisplayModel::Query(win::host_link::QueryKind kind,
                                std::span<const std::uint8_t> argument) {
    if (kind == win::host_link::QueryKind::kDisplays) {
        const win::DisplayLayout now = layout();
        return {STATUS_SUCCESS, win::FormatDisplayLayout(now), win::EncodeDisplayLayout(now)};
    }
    win::DisplayLayout wanted;
    const win::LayoutError error = win::DecodeDisplayLayout(argument, &wanted);
    if (error != win::LayoutError::kNone)
        return {STATUS_INVALID_PARAMETER,
                "the display layout is refused: " + std::string(win::LayoutErrorText(error)),
                {}};
    std::vector<std::uint8_t> record = win::EncodeDisplayLayout(wanted);
    {
        // Under the lock, so that subscribers see the changes in the order they were made.
        std::lock_guard held(mutex_);
        layout_ = wanted;
        events_.Publish(win::host_link::kEventDisplayChange, {}, record);
    }
    return {STATUS_SUCCESS, win::FormatDisplayLayout(wanted), std::move(record)};
}

}  // namespace qvx::host
