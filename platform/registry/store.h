// The configuration store: one SQLite database shared by every process of the suite, holding the
// registry's keys, values and key security, and the event log. Callers reach the keys through a
// Session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/function_ref.h"
#include "platform/registry/database.h"
#include "platform/registry/key_tree.h"
#include "platform/registry/schema.h"

namespace qvx::reg {

// Whether opening may make a new store. Programs that only read (a query, an export, the event
// log) open an existing store only, so that pointed at the wrong folder they say so instead of
// quietly making an empty store there and reporting that it is empty.
enum class Creation { kCreateIfMissing, kExistingOnly };

class Store {
  public:
    // Opens the store in `file`. kCreateIfMissing makes a new one (readable by its user alone)
    // when the file is missing or empty; several processes may do so at once. kExistingOnly
    // creates and writes nothing for a missing or empty file and gives ERROR_FILE_NOT_FOUND. A
    // file that is damaged, unreadable or not a configuration store gives an error with a
    // message naming it, and is never changed. A store this user may read but not write is
    // opened read-only: reads work, every write gives ERROR_ACCESS_DENIED.
    static DWORD Open(const std::filesystem::path& file, std::unique_ptr<Store>* store,
                      std::string* message, Creation creation = Creation::kCreateIfMissing);
    // The store of `folder` (folder/store.db). kCreateIfMissing creates the folder as needed;
    // kExistingOnly creates neither folder nor store, and for either missing gives
    // ERROR_FILE_NOT_FOUND with "no configuration store in <folder>".
    static DWORD OpenFolder(const std::filesystem::path& folder, Creation creation,
                            std::unique_ptr<Store>* store, std::string* message);
    // The store of the state folder (StateDirectory()/store.db), creating the folder as needed.
    static DWORD OpenDefault(std::unique_ptr<Store>* store, std::string* message);
    // A private store in memory, for tests.
    static DWORD OpenInMemory(std::unique_ptr<Store>* store);

    const std::string& File() const { return db_->File(); }
    bool ReadOnly() const { return db_->ReadOnly(); }
    const RootKeys& Roots() const { return roots_; }
    // The Unix user owning the folder that holds the store (the process's user for a store in
    // memory): the administrator of the simulated machine.
    std::uint32_t OwnerUid() const { return owner_uid_; }
    // The last failure of the database itself (I/O, damage, lock), naming the file.
    std::string LastErrorMessage() const;

    // Runs `body` in one transaction, serialised with the other threads using this store; a
    // write transaction holds the store's write lock against other processes from its start.
    // Commits when `body` returns ERROR_SUCCESS, else rolls back. Called from inside another
    // transaction's body on the same thread, it joins that transaction (Database::Transact).
    DWORD Read(FunctionRef<DWORD(KeyTree&)> body) { return Run(false, body); }
    DWORD Write(FunctionRef<DWORD(KeyTree&)> body) { return Run(true, body); }
    // The same for the store's tables beside the key tree (the event log).
    DWORD Transact(bool write, FunctionRef<DWORD(Database&)> body);

  private:
    Store(std::unique_ptr<Database> db, RootKeys roots, std::uint32_t owner_uid)
        : db_(std::move(db)), roots_(roots), owner_uid_(owner_uid) {}
    static DWORD Finish(std::unique_ptr<Database> db, std::uint32_t owner_uid, Creation creation,
                        std::unique_ptr<Store>* store, std::string* message);
    DWORD Run(bool write, FunctionRef<DWORD(KeyTree&)> body);

    // Recursive: a transaction's body may run further transactions of the store, which join it.
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Database> db_;
    RootKeys roots_;
    std::uint32_t owner_uid_;
};

}  // namespace qvx::reg
