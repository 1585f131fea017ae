// Key and value statements.
#include "platform/registry/key_tree.h"

#include <sqlite3.h>

#include "platform/registry/key_names.h"

namespace qvx::reg {
namespace {

DWORD NameUnits(std::string_view name) {
    // Invalid UTF-8 counts as 0 characters; names reach this class already checked by the caller.
    return static_cast<DWORD>(Utf16Length(name).value_or(0));
}

}  // namespace

DWORD KeyTree::Exists(KeyId id) {
    Statement stmt = db_.Prepare("SELECT 1 FROM keys WHERE id = ?1");
    stmt.Bind(1, id);
    const int result = stmt.Step();
    // No row means the id is gone; ids are never reused, so a stale handle's id cannot match a
    // newer key.
    if (result == SQLITE_DONE) return ERROR_KEY_DELETED;
    return result == SQLITE_ROW ? ERROR_SUCCESS : db_.Fail(result);
}

DWORD KeyTree::Lookup(KeyId id, KeyRecord* record) {
    Statement stmt = db_.Prepare("SELECT fixed, security FROM keys WHERE id = ?1");
    stmt.Bind(1, id);
    const int result = stmt.Step();
    if (result == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (result != SQLITE_ROW) return db_.Fail(result);
    record->fixed = stmt.Int(0) != 0;
    const auto security = DecodeSecurity(stmt.Text(1));
    // Security text that DecodeSecurity rejects means the stored row is damaged, not that the key
    // is missing.
    if (!security) return ERROR_REGISTRY_CORRUPT;
    record->security = *security;
    return ERROR_SUCCESS;
}

DWORD KeyTree::FindChild(KeyId parent, std::string_view name, KeyId* child) {
    // Matching on the folded name makes the lookup case-insensitive, and UNIQUE (parent, fold)
    // allows at most one row.
    Statement stmt = db_.Prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    stmt.Bind(1, parent).Bind(2, FoldName(name));
    const int result = stmt.Step();
    if (result == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (result != SQLITE_ROW) return db_.Fail(result);
    *child = stmt.Int(0);
    return ERROR_SUCCESS;
}

DWORD KeyTree::InsertKey(KeyId parent, std::string_view name, const SecurityDescriptor& security,
                         bool fixed, KeyId* id) {
    // name_units stores the UTF-16 length so that Info can report the longest name without
    // decoding the names.
    Statement stmt = db_.Prepare(
        "INSERT INTO keys (parent, name, fold, name_units, security, fixed) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    stmt.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Bind(4, NameUnits(name));
    stmt.Bind(5, EncodeSecurity(security)).Bind(6, fixed ? 1 : 0);
    const int result = stmt.Step();
    // A sibling with the same folded name violates UNIQUE (parent, fold), so Step does not return
    // SQLITE_DONE and the result goes through db_.Fail.
    if (result != SQLITE_DONE) return db_.Fail(result);
    *id = db_.LastInsertId();
    return ERROR_SUCCESS;
}

DWORD KeyTree::DeleteKey(KeyId id) {
    // Sub-keys are not checked here; the caller must remove them first.
    Statement stmt = db_.Prepare("DELETE FROM keys WHERE id = ?1");
    stmt.Bind(1, id);
    const int result = stmt.Step();
    return result == SQLITE_DONE ? ERROR_SUCCESS : db_.Fail(result);
}

DWORD KeyTree::Depth(KeyId id, DWORD* depth) {
    // The chain of parents up to the roots' kNoParent; ids only ever point at older keys, so
    // the chain ends.
    Statement stmt = db_.Prepare(
        "WITH RECURSIVE up (id) AS (SELECT parent FROM keys WHERE id = ?1 "
        "UNION ALL SELECT keys.parent FROM keys JOIN up ON keys.id = up.id) "
        "SELECT count(*) FROM up WHERE id != 0");
    // For HKEY_LOCAL_MACHINE\SOFTWARE\Classes, up holds SOFTWARE's id, HKEY_LOCAL_MACHINE's id and
    // 0; dropping the 0 gives depth 2. A root yields only 0, so its depth is 0, and an unknown id
    // yields no rows, also 0.
    stmt.Bind(1, id);
    const int result = stmt.Step();
    if (result != SQLITE_ROW) return db_.Fail(result);
    *depth = static_cast<DWORD>(stmt.Int(0));
    return ERROR_SUCCESS;
}

DWORD KeyTree::Children(KeyId id, std::vector<KeyId>* children) {
    Statement stmt = db_.Prepare("SELECT id FROM keys WHERE parent = ?1");
    stmt.Bind(1, id);
    int result = SQLITE_OK;
    // Ids are appended without clearing the vector, so any it already holds stay in front.
    while ((result = stmt.Step()) == SQLITE_ROW)
        children->push_back(stmt.Int(0));
    return result == SQLITE_DONE ? ERROR_SUCCESS : db_.Fail(result);
}

DWORD KeyTree::SetSecurity(KeyId id, const SecurityDescriptor& security) {
    Statement stmt = db_.Prepare("UPDATE keys SET security = ?2 WHERE id = ?1");
    stmt.Bind(1, id).Bind(2, EncodeSecurity(security));
    const int result = stmt.Step();
    return result == SQLITE_DONE ? ERROR_SUCCESS : db_.Fail(result);
}

DWORD KeyTree::SubKeyAt(KeyId id, DWORD index, std::string* name) {
    // Each call sorts the sub-keys and skips `index` rows, so an index is a position in the
    // current sorted list; a sub-key added or removed between calls shifts the later indexes.
    Statement stmt =
        db_.Prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    stmt.Bind(1, id).Bind(2, std::int64_t{index});
    const int result = stmt.Step();
    // An index at or past the count ends the enumeration.
    if (result == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (result != SQLITE_ROW) return db_.Fail(result);
    *name = stmt.Text(0);
    return ERROR_SUCCESS;
}

DWORD KeyTree::CountSubKeys(KeyId id, DWORD* count) {
    Statement stmt = db_.Prepare("SELECT count(*) FROM keys WHERE parent = ?1");
    stmt.Bind(1, id);
    const int result = stmt.Step();
    if (result != SQLITE_ROW) return db_.Fail(result);
    *count = static_cast<DWORD>(stmt.Int(0));
    return ERROR_SUCCESS;
}

DWORD KeyTree::ReadKeyInfo(KeyId id, KeyInfo* info) {
    // coalesce turns the NULL that max gives for a key without sub-keys into 0.
    Statement stmt =
        db_.Prepare("SELECT count(*), coalesce(max(name_units), 0) FROM keys WHERE parent = ?1");
    stmt.Bind(1, id);
    const int result = stmt.Step();
    if (result != SQLITE_ROW) return db_.Fail(result);
    info->sub_keys = static_cast<DWORD>(stmt.Int(0));
    info->max_sub_key_len = static_cast<DWORD>(stmt.Int(1));
    return ERROR_SUCCESS;
}

DWORD KeyTree::ReadValueInfo(KeyId id, KeyInfo* info) {
    // length(data) of a BLOB counts bytes, so this gives the largest value's data size.
    Statement stmt = db_.Prepare(
        "SELECT count(*), coalesce(max(name_units), 0), coalesce(max(length(data)), 0) "
        "FROM vals WHERE key = ?1");
    stmt.Bind(1, id);
    const int result = stmt.Step();
    if (result != SQLITE_ROW) return db_.Fail(result);
    info->values = static_cast<DWORD>(stmt.Int(0));
    info->max_value_name_len = static_cast<DWORD>(stmt.Int(1));
    info->max_value_len = static_cast<DWORD>(stmt.Int(2));
    return ERROR_SUCCESS;
}

DWORD KeyTree::Info(KeyId id, KeyInfo* info) {
    *info = KeyInfo{};
    if (const DWORD error = ReadKeyInfo(id, info); error != ERROR_SUCCESS) return error;
    return ReadValueInfo(id, info);
}

DWORD KeyTree::GetValue(KeyId id, std::string_view name, RegValue* value) {
    Statement stmt = db_.Prepare("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    stmt.Bind(1, id).Bind(2, FoldName(name));
    const int result = stmt.Step();
    if (result == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (result != SQLITE_ROW) return db_.Fail(result);
    value->type = static_cast<DWORD>(stmt.Int(0));
    value->data = stmt.Blob(1);
    return ERROR_SUCCESS;
}

DWORD KeyTree::PutValue(KeyId id, std::string_view name, const RegValue& value) {
    // The upsert keys on (key, fold). On a match only type and data change, so the row keeps its
    // id (its enumeration place), its stored name and its name_units.
    Statement stmt = db_.Prepare(
        "INSERT INTO vals (key, name, fold, name_units, type, data) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    stmt.Bind(1, id).Bind(2, name).Bind(3, FoldName(name)).Bind(4, NameUnits(name));
    stmt.Bind(5, std::int64_t{value.type}).BindBlob(6, value.data);
    const int result = stmt.Step();
    return result == SQLITE_DONE ? ERROR_SUCCESS : db_.Fail(result);
}

DWORD KeyTree::DeleteValue(KeyId id, std::string_view name) {
    Statement stmt = db_.Prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    stmt.Bind(1, id).Bind(2, FoldName(name));
    const int result = stmt.Step();
    if (result != SQLITE_DONE) return db_.Fail(result);
    // A DELETE that matches nothing still ends with SQLITE_DONE, so the changed-row count is what
    // tells a missing value apart.
    return db_.Changes() == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

DWORD KeyTree::ValueAt(KeyId id, DWORD index, std::string* name, RegValue* value) {
    // Ordering by the AUTOINCREMENT id gives creation order; as in SubKeyAt, each index is an
    // offset into the current rows.
    Statement stmt = db_.Prepare(
        "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    stmt.Bind(1, id).Bind(2, std::int64_t{index});
    const int result = stmt.Step();
    if (result == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (result != SQLITE_ROW) return db_.Fail(result);
    *name = stmt.Text(0);
    // A null value asks for the name only.
    if (value != nullptr) {
        value->type = static_cast<DWORD>(stmt.Int(1));
        value->data = stmt.Blob(2);
    }
    return ERROR_SUCCESS;
}

}  // namespace qvx::reg
