// Reading rules for numbers and texts.
#include "engine/params/group_reader.h"

#include <algorithm>

namespace engine {
namespace {

bool IsDword(const StoredValue& v) {
    return v.type == kRegDword && v.data.size() == 4;
}
bool IsText(const StoredValue& v) {
    return v.type == kRegSz;
}

std::int32_t DwordOf(const StoredValue& v) {
    std::uint32_t raw = 0;
    for (int i = 3; i >= 0; --i)
        raw = (raw << 8) | v.data[static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(raw);
}

const char* RootPrefix(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::LocalMachine:
            return "HKLM\\";
        case RegistryRoot::CurrentUser:
            return "HKCU\\";
        case RegistryRoot::DefaultUser:
            return "HKU\\.DEFAULT\\";
    }
    return "";
}

// The system writes its mouse settings as plain decimal texts. Leading blanks are skipped, as
// the platform's conversion skips them; anything else that is not a digit (a sign, a trailing
// character) and a number that does not fit the engine's signed 32-bit values make the read fail,
// so that "-3" is never taken as 4294967293 nor "99999999999" wrapped.
bool ParseDecimal(std::string_view text, std::uint32_t& out) {
    constexpr std::uint64_t kLargest = 0x7FFFFFFF;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size()) return false;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > kLargest) return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// The characters a text takes in a driver's fixed field: all it stores, whatever follows a
// terminator inside it, plus a terminator when the stored data lacks one. The drivers copy by
// stored length, so a text with a terminator early on is still too long for a field it overruns.
std::size_t FieldCharsNeeded(const StoredValue& v) {
    const std::size_t unit = std::max<std::size_t>(v.char_bytes, 1);
    const std::size_t chars = (v.data.size() + unit - 1) / unit;
    const bool terminated =
        v.data.size() >= unit && std::all_of(v.data.end() - static_cast<std::ptrdiff_t>(unit),
                                             v.data.end(), [](std::uint8_t b) { return b == 0; });
    return terminated ? chars : chars + 1;
}

}  // namespace

GroupReader::GroupReader(ParameterSource& source, RegistryRoot root, std::string key,
                         std::vector<ValueReport>& reports)
    : source_(source), root_(root), key_(std::move(key)), reports_(reports) {}

GroupReader& GroupReader::with_fallback(RegistryRoot root) {
    has_fallback_ = true;
    fallback_root_ = root;
    return *this;
}

GroupReader::Lookup GroupReader::look_up(std::string_view name,
                                         bool (*acceptable)(const StoredValue&)) {
    Lookup first{source_.read(root_, key_, name), root_};
    if (!has_fallback_ ||
        (first.result.status == ReadStatus::Found && acceptable(first.result.value))) {
        return first;
    }
    Lookup second{source_.read(fallback_root_, key_, name), fallback_root_};
    if (second.result.status == ReadStatus::Found && acceptable(second.result.value)) {
        return second;
    }
    return first;
}

void GroupReader::report(RegistryRoot root, std::string_view name, std::string value,
                         ValueOrigin origin) {
    if (origin != ValueOrigin::Store) any_failed_ = true;
    reports_.push_back({RootPrefix(root) + key_, std::string(name), std::move(value), origin});
}

std::uint32_t GroupReader::number(std::string_view name, std::int64_t fallback_value, Range range) {
    const Lookup found = look_up(name, IsDword);
    const auto as_result = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    if (found.result.status != ReadStatus::Found || !IsDword(found.result.value)) {
        report(found.root, name, std::to_string(fallback_value), ValueOrigin::Default);
        return as_result(fallback_value);
    }
    std::int64_t value = DwordOf(found.result.value);
    ValueOrigin origin = ValueOrigin::Store;
    if (value < range.min || value > range.max) {
        value = value < range.min ? range.min : range.max;
        origin = ValueOrigin::Clamped;
    }
    report(found.root, name, std::to_string(value), origin);
    return as_result(value);
}

std::string GroupReader::text(std::string_view name, std::string_view fallback_value,
                              std::size_t field_size) {
    const Lookup found = look_up(name, IsText);
    const StoredValue& v = found.result.value;
    if (found.result.status != ReadStatus::Found || !IsText(v) ||
        FieldCharsNeeded(v) > field_size) {
        report(found.root, name, "\"" + std::string(fallback_value) + "\"", ValueOrigin::Default);
        return std::string(fallback_value);
    }
    report(found.root, name, "\"" + v.text + "\"", ValueOrigin::Store);
    return v.text;
}

std::uint32_t GroupReader::decimal_text(std::string_view name, std::uint32_t fallback_value) {
    const Lookup found = look_up(name, IsText);
    std::uint32_t value = 0;
    if (found.result.status != ReadStatus::Found || !IsText(found.result.value) ||
        !ParseDecimal(found.result.value.text, value)) {
        report(found.root, name, std::to_string(fallback_value), ValueOrigin::Default);
        return fallback_value;
    }
    report(found.root, name, std::to_string(value), ValueOrigin::Store);
    return value;
}

}  // namespace engine
