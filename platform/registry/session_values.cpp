// Sessions: reading, writing, enumerating and updating values.
#include <cstring>

#include "platform/registry/key_names.h"
#include "platform/registry/session.h"

namespace qvx::reg {

DWORD Session::QueryValue(HKEY key, std::string_view name, RegValue* value) {
    if (value == nullptr) return ERROR_INVALID_PARAMETER;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    // The name is checked after Prepare, so a bad handle is reported before a bad name.
    if (const DWORD error = CheckValueName(name)) return error;
    return store_.Read([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, KEY_QUERY_VALUE, &target)) return failed;
        return tree.GetValue(target.id, name, value);
    });
}

DWORD Session::QueryValue(HKEY key, std::string_view name, DWORD* type, std::uint8_t* data,
                          DWORD* size) {
    // A buffer without a size is refused; a null size with a null buffer asks only for the type.
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    RegValue value;
    // The value is read whole through the other overload, so its access and name checks apply here
    // too.
    if (const DWORD error = QueryValue(key, name, &value)) return error;
    if (type != nullptr) *type = value.type;
    if (size == nullptr) return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(value.data.size());
    // Whether the value fits is decided before size is overwritten with the needed length.
    // Example: a 4-byte buffer for a 10-byte value sets *size to 10 and returns ERROR_MORE_DATA
    // with nothing copied.
    const bool fits = *size >= needed;
    *size = needed;
    // A null buffer asks for the size only and succeeds whatever *size held.
    if (data == nullptr) return ERROR_SUCCESS;
    if (!fits) return ERROR_MORE_DATA;
    // An empty value copies nothing, so data is never touched for it.
    if (needed != 0) std::memcpy(data, value.data.data(), needed);
    return ERROR_SUCCESS;
}

DWORD Session::SetValue(HKEY key, std::string_view name, DWORD type,
                        std::span<const std::uint8_t> data) {
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    if (const DWORD error = CheckValueName(name)) return error;
    // Sizes travel as DWORD, so data beyond UINT32_MAX bytes is refused.
    if (data.size() > UINT32_MAX) return ERROR_INVALID_PARAMETER;
    // The bytes are copied before the store is locked.
    const RegValue value{type, std::vector<std::uint8_t>(data.begin(), data.end())};
    return store_.Write([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, KEY_SET_VALUE, &target)) return failed;
        return tree.PutValue(target.id, name, value);
    });
}

DWORD Session::DeleteValue(HKEY key, std::string_view name) {
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    if (const DWORD error = CheckValueName(name)) return error;
    return store_.Write([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, KEY_SET_VALUE, &target)) return failed;
        return tree.DeleteValue(target.id, name);
    });
}

DWORD Session::EnumValue(HKEY key, DWORD index, std::string* name, RegValue* value) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    return store_.Read([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, KEY_QUERY_VALUE, &target)) return failed;
        return tree.ValueAt(target.id, index, name, value);
    });
}

DWORD Session::UpdateValue(HKEY key, std::string_view name,
                           FunctionRef<bool(std::optional<RegValue>&)> update) {
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    if (const DWORD error = CheckValueName(name)) return error;
    return store_.Write([&](KeyTree& tree) -> DWORD {
        Target target;
        const ACCESS_MASK needed = KEY_QUERY_VALUE | KEY_SET_VALUE;
        if (const DWORD failed = Resolve(tree, key, token, needed, &target)) return failed;
        // Starts engaged so GetValue has somewhere to read into; a missing value then resets it,
        // so update sees nullopt.
        std::optional<RegValue> value(std::in_place);
        const DWORD read = tree.GetValue(target.id, name, &*value);
        if (read == ERROR_FILE_NOT_FOUND) {
            value.reset();
        } else if (read != ERROR_SUCCESS) {
            return read;
        }
        // When update returns false, nothing is written and the call still reports success.
        if (!update(value)) return ERROR_SUCCESS;
        if (value) return tree.PutValue(target.id, name, *value);
        const DWORD deleted = tree.DeleteValue(target.id, name);
        // Deleting a value that was already missing counts as success, so update may leave nullopt
        // without checking what it got.
        return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
    });
}

}  // namespace qvx::reg
