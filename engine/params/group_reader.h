// Reads the values of one key by the reading rules of the drivers: a number must be a REG_DWORD
// of exactly four bytes and is limited to its range; a text must be a REG_SZ that fits its field.
// Every read is reported with its origin; a failed read (missing, wrong type or size, out of
// range) is remembered, which the alignment group needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/params/parameter_set.h"
#include "engine/params/parameter_source.h"

namespace engine {

struct Range {
    std::int64_t min;
    std::int64_t max;
};

class GroupReader {
  public:
    // fallback: a second key to look in when the first lacks a value (the NT user values, which
    // fall back to the .DEFAULT user's key); values found there are read by the same rules.
    GroupReader(ParameterSource& source, RegistryRoot root, std::string key,
                std::vector<ValueReport>& reports);
    GroupReader& with_fallback(RegistryRoot root);

    std::uint32_t number(std::string_view name, std::int64_t fallback_value, Range range);
    std::int32_t signed_number(std::string_view name, std::int32_t fallback_value, Range range) {
        return static_cast<std::int32_t>(number(name, fallback_value, range));
    }
    // field_size counts the terminator, as the drivers' fixed fields do; a text whose stored
    // length does not fit (a terminator inside it does not help) gives the default.
    std::string text(std::string_view name, std::string_view fallback_value,
                     std::size_t field_size);
    // A decimal number stored as text (the system's mouse settings): digits after optional
    // leading blanks, at most 2147483647; anything else is a failed read and gives the default.
    std::uint32_t decimal_text(std::string_view name, std::uint32_t fallback_value);

    bool any_failed() const { return any_failed_; }
    const std::string& key() const { return key_; }

  private:
    struct Lookup {
        ReadResult result;
        RegistryRoot root;
    };
    Lookup look_up(std::string_view name, bool (*acceptable)(const StoredValue&));
    void report(RegistryRoot root, std::string_view name, std::string value, ValueOrigin origin);

    ParameterSource& source_;
    RegistryRoot root_;
    bool has_fallback_ = false;
    RegistryRoot fallback_root_ = RegistryRoot::DefaultUser;
    std::string key_;
    std::vector<ValueReport>& reports_;
    bool any_failed_ = false;
};

}  // namespace engine
