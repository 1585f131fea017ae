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
                  std::string* message) {
    std::unique_ptr<Database> db;
    if (const DWORD error = Database::Open(file.string(), &db, message); error != ERROR_SUCCESS) {
        return error;
    }
    struct stat folder {};
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const std::uint32_t owner = ::stat(parent.c_str(), &folder) == 0 ? folder.st_uid : geteuid();
    return Finish(std::move(db), owner, store, message);
}

DWORD Store::OpenDefault(std::unique_ptr<Store>* store, std::string* message) {
    const std::filesystem::path folder = StateDirectory();
    if (const DWORD error = EnsureStateDirectory(folder, message); error != ERROR_SUCCESS) {
        return error;
    }
    return Open(folder / kStoreFileName, store, message);
}

DWORD Store::OpenInMemory(std::unique_ptr<Store>* store) {
    std::unique_ptr<Database> db;
    std::string message;
    if (const DWORD error = Database::Open(":memory:", &db, &message); error != ERROR_SUCCESS) {
        return error;
    }
    return Finish(std::move(db), geteuid(), store, &message);
}

// The file is identified by reading alone, so that nothing is ever written to a file that is not
// a configuration store; the write-ahead log, which rewrites the header, comes only after the
// store is known to be complete.
DWORD Store::Finish(std::unique_ptr<Database> db, std::uint32_t owner_uid,
                    std::unique_ptr<Store>* store, std::string* message) {
    if (const DWORD error = db->Configure(message); error != ERROR_SUCCESS) return error;
    if (const DWORD error = IdentifyStore(*db, message); error != ERROR_SUCCESS) return error;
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
