// What reading a touchscreen's parameter set needs of the registry: read one value of one key.
// The drivers bind it to the kernel's registry calls; tools and tests to the configuration store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Value types as the registry stores them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;

// Which store a key path is relative to.
enum class RegistryRoot {
    LocalMachine,  // HKEY_LOCAL_MACHINE
    CurrentUser,   // the reading thread's user (a system thread reads .DEFAULT)
    DefaultUser,   // HKEY_USERS\.DEFAULT
};

struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;  // as stored
    std::string text;                // REG_SZ: the text up to its first terminator
    // REG_SZ: bytes per stored character, so that a text's stored length can be told in
    // characters: 1 for the store's ANSI texts, 2 for the kernel registry's UTF-16.
    std::size_t char_bytes = 1;
};

enum class ReadStatus {
    Found,
    ValueMissing,
    KeyMissing,  // the key cannot be opened
    NotAllowed,  // the registry cannot be used at the reader's current level
};

struct ReadResult {
    ReadStatus status = ReadStatus::ValueMissing;
    StoredValue value;
};

class ParameterSource {
  public:
    virtual ~ParameterSource() = default;
    virtual ReadResult read(RegistryRoot root, std::string_view key_path,
                            std::string_view value_name) = 0;
};

}  // namespace engine
