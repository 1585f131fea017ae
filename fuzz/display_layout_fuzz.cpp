// Fuzz target for the display layout a client sends the host (kSetDisplays) and the text form
// people give qvxhost --displays and qvxctl display set: any bytes never fault; a record that
// decodes is a valid layout that encodes and decodes to itself, and a refusal hands nothing out;
// a text that parses formats to a text that parses to the same layout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/display_layout.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "display layout invariant broken: %s\n", what);
    std::abort();
}

void CheckRecord(std::span<const std::uint8_t> record) {
    win::DisplayLayout layout;
    layout.double_click_ms = 0x5EED;
    const win::LayoutError error = win::DecodeDisplayLayout(record, &layout);
    if (error != win::LayoutError::kNone) {
        Check(layout.double_click_ms == 0x5EED && layout.monitors.empty(),
              "a refused record handed something out");
        return;
    }
    Check(win::CheckDisplayLayout(layout) == win::LayoutError::kNone, "a decoded layout is bad");
    const std::vector<std::uint8_t> again = win::EncodeDisplayLayout(layout);
    Check(again.size() == record.size(), "the record's size changed");
    win::DisplayLayout decoded;
    Check(win::DecodeDisplayLayout(again, &decoded) == win::LayoutError::kNone && decoded == layout,
          "a layout does not round-trip");
}

void CheckText(std::string_view text) {
    win::DisplayLayout layout;
    std::string error;
    if (!win::ParseDisplayLayout(text, &layout, &error)) {
        Check(!error.empty() && layout.monitors.empty(), "a refused text without a message");
        return;
    }
    Check(win::CheckDisplayLayout(layout) == win::LayoutError::kNone, "a parsed layout is bad");
    win::DisplayLayout again;
    Check(win::ParseDisplayLayout(win::FormatDisplayLayout(layout), &again, &error) &&
              again == layout,
          "a formatted layout does not parse to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRecord(std::span<const std::uint8_t>(data, size));
    CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
