// Sessions: opening, creating, deleting and enumerating keys.
#include <optional>

#include "platform/registry/access_check.h"
#include "platform/registry/default_security.h"
#include "platform/registry/key_names.h"
#include "platform/registry/session.h"

namespace qvx::reg {

// The handle is cleared first, so every failure below leaves *result null.
DWORD Session::OpenKey(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    std::vector<std::string_view> components;
    if (const DWORD error = SplitKeyPath(sub_key, &components)) return error;
    KeyId id = 0;
    ACCESS_MASK granted = 0;
    const DWORD error = store_.Read([&](KeyTree& tree) -> DWORD {
        Target start;
        // needed is 0 because the starting handle's own rights do not matter here, only what the
        // token may have on the key being opened; a handle opened with no rights can still open
        // keys below it.
        if (const DWORD failed = Resolve(tree, key, token, 0, &start)) return failed;
        if (const DWORD failed = Walk(tree, start.id, components, &id)) return failed;
        KeyRecord record;
        if (const DWORD failed = tree.Lookup(id, &record)) return failed;
        // The rights granted here are stored in the handle, and later calls on it are checked
        // against them even if the key's security changes afterwards.
        const AccessCheckResult check = CheckKeyAccess(record.security, token, desired);
        granted = check.granted;
        return check.error;
    });
    if (error == ERROR_SUCCESS) *result = AddHandle(id, granted);
    return error;
}

// A new key is its creator's: the creator receives the rights it asked for (all it may have
// when it asks for MAXIMUM_ALLOWED), whatever the inherited entries grant others.
DWORD Session::CreateKey(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result,
                         DWORD* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    std::vector<std::string_view> components;
    if (const DWORD error = SplitKeyPath(sub_key, &components)) return error;
    Target target;
    bool created = false;
    const DWORD error = store_.Write([&](KeyTree& tree) -> DWORD {
        // The record is read so that the first parent's security is at hand both for the
        // KEY_CREATE_SUB_KEY check and as what new keys inherit from.
        if (const DWORD failed = Resolve(tree, key, token, 0, &target, true)) return failed;
        // Depth is looked up once, when the first missing component is met, so opening an existing
        // path never pays for it; from then on it is counted along.
        std::optional<DWORD> depth;  // of target.id, found when the first key is to be made
        for (const std::string_view component : components) {
            KeyId child = 0;
            const DWORD found = tree.FindChild(target.id, component, &child);
            if (found == ERROR_SUCCESS) {
                target.id = child;
                if (depth) ++*depth;
                if (const DWORD failed = tree.Lookup(child, &target.record)) return failed;
                continue;
            }
            if (found != ERROR_FILE_NOT_FOUND) return found;
            if (!depth) {
                if (const DWORD failed = tree.Depth(target.id, &depth.emplace())) return failed;
            }
            // Refused once the parent is kMaxKeyDepth deep; keys that already exist below that
            // depth are still opened, because existing components skip this check.
            if (*depth >= kMaxKeyDepth) return ERROR_BAD_PATHNAME;
            ++*depth;
            // Checked on every parent that gets a child, including one made in an earlier turn of
            // this loop, whose security comes from NewKeySecurity.
            if (CheckKeyAccess(target.record.security, token, KEY_CREATE_SUB_KEY).error) {
                return ERROR_ACCESS_DENIED;
            }
            // Stored in target.record so that the next component is checked against, and inherits
            // from, the key just made.
            target.record.security = NewKeySecurity(target.record.security, token);
            const DWORD inserted =
                tree.InsertKey(target.id, component, target.record.security, false, &target.id);
            // An error here fails the whole Write, so no key made earlier by this call remains.
            if (inserted != ERROR_SUCCESS) return inserted;
            created = true;
        }
        const AccessCheckResult check = CheckKeyAccess(target.record.security, token, desired);
        // Once anything has been created, the last key is new. Its creator then still gets what it
        // asked for, with generic rights mapped to key rights, when the inherited entries deny it.
        // With MAXIMUM_ALLOWED, only the check's grant counts.
        if (created && check.error == ERROR_ACCESS_DENIED && !(desired & MAXIMUM_ALLOWED)) {
            target.granted = MapGenericKeyAccess(desired);
            return ERROR_SUCCESS;
        }
        target.granted = check.granted;
        return check.error;
    });
    if (error != ERROR_SUCCESS) return error;
    *result = AddHandle(target.id, target.granted);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

DWORD Session::DeleteKey(HKEY key, std::string_view sub_key) {
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    std::vector<std::string_view> components;
    if (const DWORD error = SplitKeyPath(sub_key, &components)) return error;
    return store_.Write([&](KeyTree& tree) -> DWORD {
        Target start;
        KeyId id = 0;
        KeyRecord record;
        if (const DWORD failed = Resolve(tree, key, token, 0, &start)) return failed;
        if (const DWORD failed = Walk(tree, start.id, components, &id)) return failed;
        if (const DWORD failed = tree.Lookup(id, &record)) return failed;
        // DELETE is checked on the key being deleted, not on the handle it is named from.
        if (const DWORD failed = CheckKeyAccess(record.security, token, DELETE).error) {
            return failed;
        }
        DWORD sub_keys = 0;
        if (const DWORD failed = tree.CountSubKeys(id, &sub_keys)) return failed;
        // A key the store keeps and a key with sub-keys are both refused with ERROR_ACCESS_DENIED,
        // but only after the DELETE check.
        if (record.fixed || sub_keys != 0) return ERROR_ACCESS_DENIED;
        return tree.DeleteKey(id);
    });
}

DWORD Session::DeleteTree(HKEY key, std::string_view sub_key) {
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    std::vector<std::string_view> components;
    if (const DWORD error = SplitKeyPath(sub_key, &components)) return error;
    return store_.Write([&](KeyTree& tree) -> DWORD {
        Target start;
        KeyId id = 0;
        // needed is 0 as in OpenKey: only the security of each key to be removed is checked.
        if (const DWORD failed = Resolve(tree, key, token, 0, &start)) return failed;
        if (const DWORD failed = Walk(tree, start.id, components, &id)) return failed;
        // Breadth first, so every key comes after its parent.
        std::vector<KeyId> doomed{id};
        // Indexed rather than iterated, because Children appends to doomed while the loop runs.
        // Example: A with child B, and B with child C, gives A, B, C.
        for (std::size_t i = 0; i < doomed.size(); ++i) {
            KeyRecord record;
            if (const DWORD failed = tree.Lookup(doomed[i], &record)) return failed;
            // One kept key anywhere below refuses the whole tree before anything is deleted.
            if (record.fixed) return ERROR_ACCESS_DENIED;
            const ACCESS_MASK needed = DELETE | KEY_ENUMERATE_SUB_KEYS;
            if (const DWORD failed = CheckKeyAccess(record.security, token, needed).error) {
                return failed;
            }
            if (const DWORD failed = tree.Children(doomed[i], &doomed)) return failed;
        }
        // Deleting in reverse removes children before parents: C, then B, then A.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            if (const DWORD failed = tree.DeleteKey(*it)) return failed;
        }
        return ERROR_SUCCESS;
    });
}

DWORD Session::Transact(FunctionRef<DWORD()> body) {
    // The tree is unused; body's own calls on this thread join this Write and commit or roll back
    // with it.
    return store_.Write([&](KeyTree&) -> DWORD { return body(); });
}

DWORD Session::EnumKey(HKEY key, DWORD index, std::string* name) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    return store_.Read([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, KEY_ENUMERATE_SUB_KEYS, &target)) {
            return failed;
        }
        return tree.SubKeyAt(target.id, index, name);
    });
}

DWORD Session::QueryInfoKey(HKEY key, KeyInfo* info) {
    if (info == nullptr) return ERROR_INVALID_PARAMETER;
    const auto token_ref = CurrentToken();
    const AccessToken& token = *token_ref;
    if (const DWORD error = Prepare(key, token)) return error;
    return store_.Read([&](KeyTree& tree) -> DWORD {
        Target target;
        if (const DWORD failed = Resolve(tree, key, token, KEY_QUERY_VALUE, &target)) return failed;
        return tree.Info(target.id, info);
    });
}

}  // namespace qvx::reg
