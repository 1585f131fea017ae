// Tables of the configuration store and its initial keys.
#include "platform/registry/schema.h"

#include <sqlite3.h>

#include "platform/registry/access_token.h"
#include "platform/registry/default_security.h"
#include "platform/registry/event_log.h"

namespace qvx::reg {
namespace {

// "QVXR" in the database header marks a configuration store; user_version is its layout.
// Layout 2 added the event log to layout 1's keys and values.
constexpr std::int64_t kApplicationId = 0x51565852;
// SetLayoutVersion writes this number as a literal, and its static_assert stops the build if the
// two differ.
constexpr std::int64_t kLayoutVersion = 2;

// Key ids are never reused (AUTOINCREMENT), so a handle to a deleted key can never reach a key
// created later under the same id. Values are enumerated in the order of their ids, that is
// in the order they were created.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE keys ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " name_units INTEGER NOT NULL,"
    " security TEXT NOT NULL,"
    " fixed INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (parent, fold))",
    "CREATE TABLE vals ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL REFERENCES keys (id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " name_units INTEGER NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE (key, fold))",
    "CREATE INDEX vals_by_key ON vals (key, id)",
    "PRAGMA application_id = 1364613202",
};
static_assert(kApplicationId == 1364613202);

DWORD SetLayoutVersion(Database& db) {
    static_assert(kLayoutVersion == 2);
    if (const int result = db.Exec("PRAGMA user_version = 2"); result != SQLITE_OK) {
        return db.Fail(result);
    }
    return ERROR_SUCCESS;
}

// Takes the first column of the first row; a statement that returns no row is treated as an error.
DWORD QueryInt(Database& db, const char* sql, std::int64_t* value) {
    Statement stmt = db.Prepare(sql);
    const int result = stmt.Step();
    if (result != SQLITE_ROW) return db.Fail(result);
    *value = stmt.Int(0);
    return ERROR_SUCCESS;
}

DWORD SeedKeys(Database& db) {
    KeyTree tree(db);
    const AccessToken system = LocalSystemToken();
    const SecurityDescriptor root = RootKeySecurity();
    // Each level's descriptor is derived from its parent's for the system token: root for the two
    // roots, child for their direct sub-keys, grandchild for Classes.
    const SecurityDescriptor child = NewKeySecurity(root, system);
    const SecurityDescriptor grandchild = NewKeySecurity(child, system);
    KeyId machine = 0, users = 0, software = 0, unused = 0;
    // Each insert runs only while error is still ERROR_SUCCESS (0), so the first failure is
    // returned and no later key is attempted. The roots, Classes and .DEFAULT are fixed; SOFTWARE
    // and SYSTEM are not.
    DWORD error = tree.InsertKey(kNoParent, "HKEY_LOCAL_MACHINE", root, true, &machine);
    if (!error) error = tree.InsertKey(kNoParent, "HKEY_USERS", root, true, &users);
    if (!error) error = tree.InsertKey(machine, "SOFTWARE", child, false, &software);
    if (!error) error = tree.InsertKey(software, "Classes", grandchild, true, &unused);
    if (!error) error = tree.InsertKey(machine, "SYSTEM", child, false, &unused);
    if (!error) error = tree.InsertKey(users, ".DEFAULT", child, true, &unused);
    return error;
}

DWORD CreateStore(Database& db) {
    for (const char* sql : kCreateTables) {
        if (const int result = db.Exec(sql); result != SQLITE_OK) return db.Fail(result);
    }
    // The event log's tables are created together with the keys and values, so a new store is
    // already complete at the current layout when SetLayoutVersion stamps it.
    if (const DWORD error = CreateEventLogTables(db)) return error;
    if (const DWORD error = SetLayoutVersion(db)) return error;
    return SeedKeys(db);
}

// A store of layout 1 lacks only the event log.
DWORD UpgradeStore(Database& db) {
    if (const DWORD error = CreateEventLogTables(db)) return error;
    return SetLayoutVersion(db);
}

enum class StoreKind { kEmpty, kOurs, kOlder, kForeign, kNewer };

DWORD Classify(Database& db, StoreKind* kind) {
    std::int64_t application = 0, version = 0, objects = 0;
    DWORD error = QueryInt(db, "PRAGMA application_id", &application);
    if (!error) error = QueryInt(db, "PRAGMA user_version", &version);
    if (!error) error = QueryInt(db, "SELECT count(*) FROM sqlite_master", &objects);
    if (error) return error;
    // Empty means no application id and nothing in sqlite_master; a database with tables but id 0
    // is foreign. Under our id only version 2 is current and 1 is older; any other version, 0
    // included, counts as newer.
    if (application == 0 && objects == 0) {
        *kind = StoreKind::kEmpty;
    } else if (application != kApplicationId) {
        *kind = StoreKind::kForeign;
    } else {
        *kind = version == kLayoutVersion ? StoreKind::kOurs
                : version == 1            ? StoreKind::kOlder
                                          : StoreKind::kNewer;
    }
    return ERROR_SUCCESS;
}

DWORD DescribeKind(const Database& db, StoreKind kind, std::string* message) {
    switch (kind) {
        case StoreKind::kEmpty:
        case StoreKind::kOurs:
        case StoreKind::kOlder:
            return ERROR_SUCCESS;
        case StoreKind::kForeign:
            *message = db.File() +
                       " is a database of something other than the configuration "
                       "store; it was left as it is";
            // A foreign or newer database is refused rather than changed, so the caller gets
            // ERROR_BADDB with a message naming the file.
            return ERROR_BADDB;
        case StoreKind::kNewer:
            *message = db.File() +
                       " has a store layout this program does not know; it was left "
                       "as it is";
            return ERROR_BADDB;
    }
    // Reached only for a value outside the enum, which is treated like a store that cannot be
    // used.
    return ERROR_BADDB;
}

// Under the write lock, so that of several processes opening a new file at once exactly one
// creates the store and the others find it complete.
DWORD CheckOrCreate(Database& db, std::string* message) {
    StoreKind kind = StoreKind::kForeign;
    if (const DWORD error = Classify(db, &kind)) return error;
    // A read-only opener can neither create nor upgrade a store, so an empty or older one yields
    // ERROR_CANTOPEN and a message saying the owner must open it first.
    if ((kind == StoreKind::kEmpty || kind == StoreKind::kOlder) && db.ReadOnly()) {
        *message = "the configuration store " + db.File() +
                   (kind == StoreKind::kEmpty ? " is empty" : " has an older layout") +
                   " and this user may not write it; its owner must open it first";
        return ERROR_CANTOPEN;
    }
    if (kind == StoreKind::kEmpty) return CreateStore(db);
    if (kind == StoreKind::kOlder) return UpgradeStore(db);
    // kOurs reaches DescribeKind and returns ERROR_SUCCESS; kForeign and kNewer return
    // ERROR_BADDB.
    return DescribeKind(db, kind, message);
}

DWORD FindRoots(Database& db, RootKeys* roots) {
    KeyTree tree(db);
    KeyId software = 0;
    // The keys are looked up by name under the same parents SeedKeys used. A missing one gives
    // ERROR_FILE_NOT_FOUND, which PrepareSchema turns into ERROR_BADDB.
    DWORD error = tree.FindChild(kNoParent, "HKEY_LOCAL_MACHINE", &roots->machine);
    if (!error) error = tree.FindChild(kNoParent, "HKEY_USERS", &roots->users);
    if (!error) error = tree.FindChild(roots->machine, "SOFTWARE", &software);
    if (!error) error = tree.FindChild(software, "Classes", &roots->classes);
    if (!error) error = tree.FindChild(roots->users, ".DEFAULT", &roots->default_user);
    return error;
}

}  // namespace

DWORD IdentifyStore(Database& db, bool* empty, std::string* message) {
    StoreKind kind = StoreKind::kForeign;
    // A read transaction only, since identification never creates or upgrades anything.
    const DWORD error = db.Transact(false, [&]() -> DWORD { return Classify(db, &kind); });
    // ERROR_BUSY passes through with the database's own message, because a lock held elsewhere is
    // not damage; any other failure reports the file as damaged.
    if (error == ERROR_BUSY) {
        *message = db.LastErrorMessage();
        return ERROR_BUSY;
    }
    if (error != ERROR_SUCCESS) {
        *message = "the configuration store " + db.File() + " is damaged or not a database (" +
                   db.ErrorText() + "); it was left as it is";
        return ERROR_BADDB;
    }
    *empty = kind == StoreKind::kEmpty;
    return DescribeKind(db, kind, message);
}

DWORD PrepareSchema(Database& db, RootKeys* roots, std::string* message) {
    // The write lock is requested only when the database can be written; a read-only store is only
    // checked.
    const DWORD error = db.Transact(!db.ReadOnly(), [&]() -> DWORD {
        if (const DWORD checked = CheckOrCreate(db, message); checked != ERROR_SUCCESS) {
            return checked;
        }
        return FindRoots(db, roots);
    });
    // A message already set by CheckOrCreate is kept. Otherwise the database's last error is used,
    // or, when there is none, the message says the root keys are missing.
    if (error != ERROR_SUCCESS && message->empty()) {
        *message = db.LastErrorMessage().empty()
                       ? "the configuration store " + db.File() + " lacks its root keys"
                       : db.LastErrorMessage();
    }
    // A missing root key and corrupt security text both mean the file is not a usable store.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_REGISTRY_CORRUPT) return ERROR_BADDB;
    return error;
}

}  // namespace qvx::reg
