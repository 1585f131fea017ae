// The registry as one caller sees it: the caller's token and its open key handles over a store.
// Every call returns a Win32 error code and leaves the store unchanged when it fails; a Win32
// façade (RegOpenKeyEx, RegQueryValueEx, ...) and the kernel's Zw calls sit on these directly.
//
// Names are UTF-8. String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is kept as the bytes the
// caller wrote, terminator included: the system's code writes ANSI (Windows-1252) text, so that
// is the store's convention for string data, and sizes come back exactly as written.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/function_ref.h"
#include "platform/base/handle_table.h"
#include "platform/registry/access_token.h"
#include "platform/registry/key_tree.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/security_descriptor.h"
#include "platform/registry/store.h"

namespace qvx::reg {

class Session {
  public:
    // The host makes one session per socket client (token from its peer credentials); a process
    // using the store directly makes one for itself. Handles belong to their session and are
    // closed with it.
    Session(Store& store, AccessToken token)
        : store_(store), token_(std::make_shared<const AccessToken>(std::move(token))) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The token that later calls act with (privileges may be enabled on a copy and set back).
    AccessToken Token() const;
    void SetToken(AccessToken token);
    std::size_t OpenKeyCount() const { return handles_.size(); }

    // Keys. `sub_key` is a backslash path relative to `key` (empty: the key itself). Opening
    // checks `desired` against the key's security; creating a key needs KEY_CREATE_SUB_KEY on
    // its parent, creates missing parents too and reports REG_CREATED_NEW_KEY or
    // REG_OPENED_EXISTING_KEY; a key more than kMaxKeyDepth levels below its root is refused
    // with ERROR_BAD_PATHNAME. Deleting needs DELETE on the key and is refused with
    // ERROR_ACCESS_DENIED while it has sub-keys.
    DWORD OpenKey(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result);
    DWORD CreateKey(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result,
                    DWORD* disposition);
    DWORD CloseKey(HKEY key);
    DWORD DeleteKey(HKEY key, std::string_view sub_key);
    // Deletes the key with everything below it as one change. Every key it would remove is
    // checked first: each needs DELETE and KEY_ENUMERATE_SUB_KEYS (the rights it takes to empty
    // and delete it one by one) and none may be one the store keeps (a root, Classes,
    // .DEFAULT); when any is refused, ERROR_ACCESS_DENIED and nothing is deleted.
    DWORD DeleteTree(HKEY key, std::string_view sub_key);
    DWORD EnumKey(HKEY key, DWORD index, std::string* name);
    DWORD QueryInfoKey(HKEY key, KeyInfo* info);

    // Values; the empty name is the key's default value. QueryValue with a buffer behaves as
    // the platform's: `size` in bytes in and out, ERROR_MORE_DATA with the needed size when the
    // buffer is too small, a null `data` asks for the size only.
    DWORD QueryValue(HKEY key, std::string_view name, DWORD* type, std::uint8_t* data, DWORD* size);
    DWORD QueryValue(HKEY key, std::string_view name, RegValue* value);
    DWORD SetValue(HKEY key, std::string_view name, DWORD type, std::span<const std::uint8_t> data);
    DWORD DeleteValue(HKEY key, std::string_view name);
    DWORD EnumValue(HKEY key, DWORD index, std::string* name, RegValue* value);

    // An atomic read-modify-write of one value, also against other processes: `update` gets the
    // current value (nullopt when missing) and returns true to store what it left there (a
    // value, or nullopt to delete it). It runs with the store locked and must not call the
    // registry. Needs KEY_QUERY_VALUE and KEY_SET_VALUE.
    DWORD UpdateValue(HKEY key, std::string_view name,
                      FunctionRef<bool(std::optional<RegValue>&)> update);

    // Runs `body`, whose calls on this store from this thread then make one change: all of them
    // when `body` returns ERROR_SUCCESS, none when it fails, and no other process sees any of
    // them before the end. Each call inside still changes nothing when it fails itself. Other
    // threads using the store wait meanwhile. `body` may run again from the start when another
    // process held the store's lock; handles it opens are best closed before it returns (after
    // a rollback they name keys that no longer exist).
    DWORD Transact(FunctionRef<DWORD()> body);

    // Key security. The owner and the access list are kept (GROUP_SECURITY_INFORMATION is
    // accepted and carries nothing; no handle holds the right to the security list). Reading
    // needs READ_CONTROL; writing the owner WRITE_OWNER (the new owner must be the token's user
    // or Administrators when the token is a member; else ERROR_INVALID_OWNER), the access list
    // WRITE_DAC. Sub-keys keep their own security when a parent's changes.
    DWORD GetKeySecurity(HKEY key, SECURITY_INFORMATION what, SecurityDescriptor* sd);
    DWORD SetKeySecurity(HKEY key, SECURITY_INFORMATION what, const SecurityDescriptor& sd);

  private:
    struct OpenKeyEntry {
        KeyId id;
        ACCESS_MASK granted;
    };
    struct Target {
        KeyId id = 0;
        KeyRecord record;
        ACCESS_MASK granted = 0;
    };

    // The token as it is now; calls hold on to it while they run.
    std::shared_ptr<const AccessToken> CurrentToken() const;
    // Finds the key behind a handle inside a transaction and checks that the handle holds
    // `needed`. A predefined handle is granted what the token may have on its key. The key's
    // record is read when `with_record` asks for it (always for a predefined handle).
    DWORD Resolve(KeyTree& tree, HKEY key, const AccessToken& token, ACCESS_MASK needed,
                  Target* target, bool with_record = false);
    DWORD PredefinedKeyId(KeyTree& tree, HKEY key, const AccessToken& token, KeyId* id);
    // ERROR_INVALID_HANDLE unless `key` is predefined or open in this session; for
    // HKEY_CURRENT_USER, makes sure the token's user has its key under HKEY_USERS.
    DWORD Prepare(HKEY key, const AccessToken& token);
    DWORD EnsureUserKey(const AccessToken& token);
    // Walks `components` down from `id`; ERROR_FILE_NOT_FOUND when one is missing.
    DWORD Walk(KeyTree& tree, KeyId id, const std::vector<std::string_view>& components,
               KeyId* result);
    HKEY AddHandle(KeyId id, ACCESS_MASK granted);

    Store& store_;
    mutable std::mutex token_mutex_;
    std::shared_ptr<const AccessToken> token_;
    HandleTable<OpenKeyEntry> handles_;
};

}  // namespace qvx::reg
