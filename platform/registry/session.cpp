// Sessions: the caller's token, its handle table and how handles resolve to keys.
#include "platform/registry/session.h"

#include "platform/registry/access_check.h"
#include "platform/registry/default_security.h"

namespace qvx::reg {
namespace {

std::uintptr_t HandleNumber(HKEY key) {
    return reinterpret_cast<std::uintptr_t>(key);
}

}  // namespace

// Returns a copy, so a caller may enable privileges on it and hand it back through SetToken.
AccessToken Session::Token() const {
    return *CurrentToken();
}

std::shared_ptr<const AccessToken> Session::CurrentToken() const {
    // Callers keep the returned pointer for their whole call, so a SetToken meanwhile neither
    // frees nor changes the token they check with.
    std::lock_guard lock(token_mutex_);
    return token_;
}

void Session::SetToken(AccessToken token) {
    auto replacement = std::make_shared<const AccessToken>(std::move(token));
    std::lock_guard lock(token_mutex_);
    token_ = std::move(replacement);
}

HKEY Session::AddHandle(KeyId id, ACCESS_MASK granted) {
    return reinterpret_cast<HKEY>(
        handles_.insert(std::make_shared<OpenKeyEntry>(OpenKeyEntry{id, granted})));
}

DWORD Session::CloseKey(HKEY key) {
    // Predefined keys never enter the table, so closing one succeeds and does nothing; a handle
    // already closed or never issued gives ERROR_INVALID_HANDLE.
    if (IsPredefinedKey(key)) return ERROR_SUCCESS;
    return handles_.remove(HandleNumber(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD Session::Prepare(HKEY key, const AccessToken& token) {
    if (key == HKEY_CURRENT_USER) return EnsureUserKey(token);
    // This is only a presence check: Resolve looks the handle up again inside the store call,
    // since another thread may close it in between.
    if (IsPredefinedKey(key) || handles_.get(HandleNumber(key))) return ERROR_SUCCESS;
    return ERROR_INVALID_HANDLE;
}

// The system account's current-user key is .DEFAULT, as for the platform's services; any other
// user's key is HKEY_USERS\<its SID>, made on first use (the platform loads it at logon).
DWORD Session::EnsureUserKey(const AccessToken& token) {
    if (token.User() == Sid::LocalSystem()) return ERROR_SUCCESS;
    const std::string name = token.User().ToString();
    const KeyId users = store_.Roots().users;
    KeyId id = 0;
    const DWORD found =
        store_.Read([&](KeyTree& tree) { return tree.FindChild(users, name, &id); });
    if (found != ERROR_FILE_NOT_FOUND) return found;
    return store_.Write([&](KeyTree& tree) -> DWORD {
        // Looked up again under the write lock, because another thread or process may have made
        // the key after the read above; otherwise InsertKey would meet it.
        const DWORD again = tree.FindChild(users, name, &id);
        if (again != ERROR_FILE_NOT_FOUND) return again;
        return tree.InsertKey(users, name, UserKeySecurity(token.User()), false, &id);
    });
}

DWORD Session::PredefinedKeyId(KeyTree& tree, HKEY key, const AccessToken& token, KeyId* id) {
    const RootKeys& roots = store_.Roots();
    if (key == HKEY_LOCAL_MACHINE) {
        *id = roots.machine;
    } else if (key == HKEY_USERS) {
        *id = roots.users;
    } else if (key == HKEY_CLASSES_ROOT) {
        *id = roots.classes;
    } else if (token.User() == Sid::LocalSystem()) {
        *id = roots.default_user;
    } else {
        // Deleted by someone since Prepare made it: as for any key deleted under a handle.
        const DWORD error = tree.FindChild(roots.users, token.User().ToString(), id);
        return error == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : error;
    }
    return ERROR_SUCCESS;
}

DWORD Session::Resolve(KeyTree& tree, HKEY key, const AccessToken& token, ACCESS_MASK needed,
                       Target* target, bool with_record) {
    if (IsPredefinedKey(key)) {
        if (const DWORD error = PredefinedKeyId(tree, key, token, &target->id)) return error;
    } else {
        const auto entry = handles_.get(HandleNumber(key));
        if (!entry) return ERROR_INVALID_HANDLE;
        target->id = entry->id;
        target->granted = entry->granted;
    }
    const bool predefined = IsPredefinedKey(key);
    // A predefined key's record is always read for its security. For a handle, Exists alone is
    // enough unless the caller wants the record, and it reports a key deleted since the handle was
    // opened.
    const DWORD found = predefined || with_record ? tree.Lookup(target->id, &target->record)
                                                  : tree.Exists(target->id);
    if (found != ERROR_SUCCESS) return found;
    if (predefined) {
        // A predefined handle holds no stored rights, so it is granted all the token may have on
        // the key, then checked against needed below.
        target->granted = CheckKeyAccess(target->record.security, token, MAXIMUM_ALLOWED).granted;
    }
    // A needed of 0 always passes; callers that then check the target key's own security pass 0.
    return (target->granted & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD Session::Walk(KeyTree& tree, KeyId id, const std::vector<std::string_view>& components,
                    KeyId* result) {
    for (const std::string_view component : components) {
        // FindChild overwrites id with each child in turn; on a missing component the error is
        // returned and result is left as it was.
        if (const DWORD error = tree.FindChild(id, component, &id)) return error;
    }
    *result = id;
    return ERROR_SUCCESS;
}

}  // namespace qvx::reg
