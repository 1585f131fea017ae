// Registry layouts for tests.
#include "testing/registry_layout.h"

#include "platform/base/strings.h"

namespace testing_support {
namespace {

// Names compare as the store compares them.
std::string Fold(std::string_view s) {
    // Key merging in key(), the lookup maps built by the constructor and each read all go through
    // this one function. If they folded differently, a value that was laid out could never be
    // found.
    return qvx::FoldCase(s);
}

}  // namespace

// The value goes in as four little-endian bytes. For example, 0x12345678 is stored as 78 56 34 12.
LayoutValue Dword(std::string name, std::uint32_t value) {
    engine::StoredValue v;
    v.type = engine::kRegDword;
    for (int i = 0; i < 4; ++i)
        v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return {std::move(name), std::move(v)};
}

LayoutValue Text(std::string name, std::string text) {
    engine::StoredValue v;
    v.type = engine::kRegSz;
    // The data is the text's bytes plus a terminating zero, so "ab" becomes 61 62 00. The text
    // field keeps the string without the zero.
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    v.text = std::move(text);
    return {std::move(name), std::move(v)};
}

LayoutValue Raw(std::string name, std::uint32_t type, std::vector<std::uint8_t> data) {
    engine::StoredValue v;
    v.type = type;
    v.data = std::move(data);
    // Only REG_SZ data gets a text, and it is the bytes up to the first zero. For example, 'h' 'i'
    // 0 'x' gives "hi". Other types leave the text empty.
    if (type == engine::kRegSz) {
        for (const std::uint8_t b : v.data) {
            if (b == 0) break;
            v.text += static_cast<char>(b);
        }
    }
    return {std::move(name), std::move(v)};
}

// This is a linear search on folded paths, so repeated add() calls for one key in any letter case
// append to a single Key. The returned reference lasts only until the next push_back.
RegistryLayout::Key& RegistryLayout::key(std::string path) {
    for (Key& k : keys_) {
        if (Fold(k.path) == Fold(path)) return k;
    }
    keys_.push_back({std::move(path), {}});
    return keys_.back();
}

RegistryLayout& RegistryLayout::add(std::string path, std::initializer_list<LayoutValue> values) {
    Key& k = key(std::move(path));
    // Values are appended in order, and a repeated name is kept twice. When the layout is read as
    // a parameter source, the later one wins.
    k.values.insert(k.values.end(), values.begin(), values.end());
    return *this;
}

RegistryLayout& RegistryLayout::with_base_key(std::string base_key) {
    // Only base(), instance() and video_mode() calls made after this one use the new key. Keys
    // added earlier keep their old path.
    base_key_ = "HKLM\\" + base_key;
    return *this;
}

RegistryLayout& RegistryLayout::base(std::initializer_list<LayoutValue> values) {
    return add(base_key_, values);
}

RegistryLayout& RegistryLayout::instance(std::string_view instance,
                                         std::initializer_list<LayoutValue> values) {
    // For example, instance "1" becomes "<base key>\1".
    return add(base_key_ + "\\" + std::string(instance), values);
}

RegistryLayout& RegistryLayout::video_mode(std::string_view instance, std::string_view mode,
                                           std::initializer_list<LayoutValue> values) {
    return add(base_key_ + "\\" + std::string(instance) + "\\" + std::string(mode), values);
}

RegistryLayout& RegistryLayout::user(std::string_view user, std::string_view instance,
                                     std::initializer_list<LayoutValue> values) {
    // The user part is used exactly as given, such as ".DEFAULT", so it must match what the
    // reader's current_user names.
    return add("HKU\\" + std::string(user) + "\\" + std::string(engine::kUserKeyRoot) + "\\" +
                   std::string(instance),
               values);
}

RegistryLayout& RegistryLayout::mouse(std::string_view user,
                                      std::initializer_list<LayoutValue> values) {
    return add("HKU\\" + std::string(user) + "\\" + std::string(engine::kMouseKey), values);
}

LayoutParameterSource::LayoutParameterSource(const RegistryLayout& layout, std::string current_user)
    : current_user_(std::move(current_user)) {
    for (const auto& k : layout.keys()) {
        // operator[] creates an entry even for a key with no values. Reading that key then reports
        // ValueMissing rather than KeyMissing.
        auto& values = keys_[Fold(k.path)];
        for (const auto& v : k.values)
            values[Fold(v.name)] = v.value;
    }
}

engine::ReadResult LayoutParameterSource::read(engine::RegistryRoot root, std::string_view key_path,
                                               std::string_view value_name) {
    // After set_registry_usable(false), every read fails with NotAllowed before any lookup.
    if (!usable_) return {engine::ReadStatus::NotAllowed, {}};
    std::string full;
    // The prefixes mirror how RegistryLayout writes keys. With the default current user
    // ".DEFAULT", CurrentUser and DefaultUser read the same keys.
    switch (root) {
        case engine::RegistryRoot::LocalMachine:
            full = "HKLM\\";
            break;
        case engine::RegistryRoot::CurrentUser:
            full = "HKU\\" + current_user_ + "\\";
            break;
        case engine::RegistryRoot::DefaultUser:
            full = "HKU\\.DEFAULT\\";
            break;
    }
    // For example, LocalMachine with "Software\X" looks up the folded form of "HKLM\Software\X".
    const auto key = keys_.find(Fold(full + std::string(key_path)));
    if (key == keys_.end()) return {engine::ReadStatus::KeyMissing, {}};
    const auto value = key->second.find(Fold(value_name));
    if (value == key->second.end()) return {engine::ReadStatus::ValueMissing, {}};
    return {engine::ReadStatus::Found, value->second};
}

}  // namespace testing_support
