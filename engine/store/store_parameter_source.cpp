// Parameter reads over the configuration store.
#include "engine/store/store_parameter_source.h"

namespace engine {

// LocalMachine uses key_path unchanged. CurrentUser and DefaultUser are both read under
// HKEY_USERS, with the path prefixed by user_key_ or by ".DEFAULT". For example, user_key_
// "S-1-5-21-1-2-3-1000" and path "A\B" open HKEY_USERS\S-1-5-21-1-2-3-1000\A\B.
ReadResult StoreParameterSource::read(RegistryRoot root, std::string_view key_path,
                                      std::string_view value_name) {
    using namespace qvx::reg;
    HKEY base = HKEY_LOCAL_MACHINE;
    std::string path(key_path);
    switch (root) {
        case RegistryRoot::LocalMachine:
            break;
        case RegistryRoot::CurrentUser:
            base = HKEY_USERS;
            path = user_key_ + "\\" + path;
            break;
        case RegistryRoot::DefaultUser:
            base = HKEY_USERS;
            path = ".DEFAULT\\" + path;
            break;
    }
    HKEY key = nullptr;
    // Any failure to open is reported as KeyMissing, whatever its cause. The key is opened for
    // querying only.
    if (session_.OpenKey(base, path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return {ReadStatus::KeyMissing, {}};
    }
    RegValue stored;
    const DWORD status = session_.QueryValue(key, value_name, &stored);
    // The key is closed before the status is checked, so its handle is released on both the found
    // and the missing path.
    session_.CloseKey(key);
    if (status != ERROR_SUCCESS) return {ReadStatus::ValueMissing, {}};

    ReadResult result{ReadStatus::Found, {}};
    result.value.type = stored.type;
    result.value.data = std::move(stored.data);
    // For the text type, text is built from the bytes up to the first zero byte, one char per
    // byte. Other types keep only type and raw data.
    if (result.value.type == kRegSz) {
        for (const std::uint8_t byte : result.value.data) {
            if (byte == 0) break;
            result.value.text += static_cast<char>(byte);
        }
    }
    return result;
}

}  // namespace engine
