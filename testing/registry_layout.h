// A compact way for tests to lay out registry keys and values (a touchscreen's base, instance,
// user and video-mode keys, the system mouse settings), as data that can be read directly by a
// parameter reader or written into the configuration store.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/params/key_paths.h"
#include "engine/params/parameter_source.h"

namespace testing_support {

struct LayoutValue {
    std::string name;
    engine::StoredValue value;
};

LayoutValue Dword(std::string name, std::uint32_t value);
LayoutValue Text(std::string name, std::string text);  // REG_SZ
LayoutValue Raw(std::string name, std::uint32_t type, std::vector<std::uint8_t> data);

// Keys are written with their root: "HKLM\...", or "HKU\<user>\..." where <user> is a user name
// or ".DEFAULT".
class RegistryLayout {
  public:
    RegistryLayout& add(std::string key, std::initializer_list<LayoutValue> values);

    // Shorthands for the NT layout of touchscreen keys (base_key defaults to the NT base key).
    RegistryLayout& base(std::initializer_list<LayoutValue> values);
    RegistryLayout& instance(std::string_view instance, std::initializer_list<LayoutValue> values);
    RegistryLayout& video_mode(std::string_view instance, std::string_view mode,
                               std::initializer_list<LayoutValue> values);
    RegistryLayout& user(std::string_view user, std::string_view instance,
                         std::initializer_list<LayoutValue> values);
    RegistryLayout& mouse(std::string_view user, std::initializer_list<LayoutValue> values);
    RegistryLayout& with_base_key(std::string base_key);

    struct Key {
        std::string path;  // with its root
        std::vector<LayoutValue> values;
    };
    const std::vector<Key>& keys() const { return keys_; }

  private:
    Key& key(std::string path);
    std::string base_key_ = std::string("HKLM\\") + std::string(engine::kNtBaseKey);
    std::vector<Key> keys_;
};

// Reads a layout as a parameter source; HKCU is the given user's key (".DEFAULT" for a system
// thread). Names of keys and values match without regard to case, as in the store.
class LayoutParameterSource final : public engine::ParameterSource {
  public:
    explicit LayoutParameterSource(const RegistryLayout& layout,
                                   std::string current_user = ".DEFAULT");
    engine::ReadResult read(engine::RegistryRoot root, std::string_view key_path,
                            std::string_view value_name) override;
    void set_registry_usable(bool usable) { usable_ = usable; }

  private:
    std::map<std::string, std::map<std::string, engine::StoredValue>> keys_;  // folded names
    std::string current_user_;
    bool usable_ = true;
};

}  // namespace testing_support
