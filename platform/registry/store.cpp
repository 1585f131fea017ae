// Opening the store and running its transactions.
#include "platform/registry/store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/state_dir.h"

namespace qvx::reg {
namespace {

// A damaged page is found here, before anything is written, rather than halfway through a
// caller's change.
DWORD CheckIntegrity(Database& db, std::string* message) {
    Statement stmt = db.Prepare("PRAGMA quick_check(1)");
    const int result = stmt.Step();
    if (result == SQLITE_ROW && stmt.Text(0) == "ok") return ERROR_SUCCESS;
    const std::string detail = result == SQLITE_ROW ? stmt.Text(0) : sqlite3_errstr(result);
    *message = "the configuration store " + db.File() + " is damaged (" + detail +
               "); it was left as it is";
    return ERROR_BADDB;
}

}  // namespace

DWORD Store::Open(const std::filesystem::path& file, std::unique_ptr<Store>* store,
                  std::string* message, Creation creation) {
    std::unique_ptr<Database> db;
    const bool may_create = creation == Creation::kCreateIfMissing;
    if (const DWORD error = Database::Open(file.string(), &db, message, may_create);
        error != ERROR_SUCCESS) {
        return error;
    }
    struct stat folder {};
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const std::uint32_t owner = ::stat(parent.c_str(), &folder) == 0 ? folder.st_uid : geteuid();
    return Finish(std::move(db), owner, creation, store, message);
}

DWORD Store::OpenFolder(const std::filesystem::path& folder, Creation creation,
                        std::unique_ptr<Store>* store, std::string* message) {
    const DWORD error = creation == Creation::kCreateIfMissing
                            ? EnsureStateDirectory(folder, message)
                            : CheckStateDirectory(folder, message);
    const DWORD result =
        error != ERROR_SUCCESS ? error : Open(folder / kStoreFileName, store, message, creation);
    if (result == ERROR_FILE_NOT_FOUND) *message = "no configuration store in " + folder.string();
    return result;
}

DWORD Store::OpenDefault(std::unique_ptr<Store>* store, std::string* message) {
    return OpenFolder(StateDirectory(), Creation::kCreateIfMissing, store, message);
}

DWORD Store::OpenInMemory(std::unique_ptr<Store>* store) {
    std::unique_ptr<Database> db;
    std::string message;
    if (const DWORD error = Database::Open(":memory:", &db, &message); error != ERROR_SUCCESS) {
        return error;
    }
    return Finish(std::move(db), geteuid(), Creation::kCreateIfMissing, store, &message);
}

// The file is identified by reading alone, so that nothing is ever written to a file that is not
// a configuration store; the write-ahead log, which rewrites the header, comes only after the
// store is known to be complete. An empty file (made by a process that has not yet written the
// store) is no store to a caller that may not create one.
DWORD Store::Finish(std::unique_ptr<Database> db, std::uint32_t owner_uid, Creation creation,
                    std::unique_ptr<Store>* store, std::string* message) {
    if (const DWORD error = db->Configure(message); error != ERROR_SUCCESS) return error;
    bool empty = false;
    if (const DWORD error = IdentifyStore(*db, &empty, message); error != ERROR_SUCCESS) {
        return error;
    }
    if (empty && creation == Creation::kExistingOnly) {
        *message = "the configuration store " + db->File() + " is empty";
        return ERROR_FILE_NOT_FOUND;
    }
    if (const DWORD error = CheckIntegrity(*db, message); error != ERROR_SUCCESS) return error;
    RootKeys roots;
    if (const DWORD error = PrepareSchema(*db, &roots, message); error != ERROR_SUCCESS) {
        return error;
    }
    if (const DWORD error = db->UseWriteAheadLog(message); error != ERROR_SUCCESS) return error;
    store->reset(new Store(std::move(db), roots, owner_uid));
    return ERROR_SUCCESS;
}

std::string Store::LastErrorMessage() const {
    std::lock_guard lock(mutex_);
    return db_->LastErrorMessage();
}

DWORD Store::Run(bool write, FunctionRef<DWORD(KeyTree&)> body) {
    std::lock_guard lock(mutex_);
    if (write && db_->ReadOnly()) return ERROR_ACCESS_DENIED;
    KeyTree tree(*db_);
    return db_->Transact(write, [&]() -> DWORD { return body(tree); });
}

DWORD Store::Transact(bool write, FunctionRef<DWORD(Database&)> body) {
    std::lock_guard lock(mutex_);
    if (write && db_->ReadOnly()) return ERROR_ACCESS_DENIED;
    return db_->Transact(write, [&]() -> DWORD { return body(*db_); });
}

}  // namespace qvx::reg
