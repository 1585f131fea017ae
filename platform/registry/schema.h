// The store's tables and the keys every store starts with.
#pragma once

#include <string>

#include "platform/registry/database.h"
#include "platform/registry/key_tree.h"

namespace qvx::reg {

// The keys behind the predefined handles.
struct RootKeys {
    KeyId machine = 0;       // HKEY_LOCAL_MACHINE
    KeyId users = 0;         // HKEY_USERS
    KeyId classes = 0;       // HKEY_LOCAL_MACHINE\SOFTWARE\Classes (HKEY_CLASSES_ROOT)
    KeyId default_user = 0;  // HKEY_USERS\.DEFAULT
};

// Reading only: ERROR_SUCCESS for a configuration store or an empty database (`empty` says
// which); ERROR_BADDB with a message naming the file for a damaged file, a database of something
// else or of a later version of the store.
DWORD IdentifyStore(Database& db, bool* empty, std::string* message);

// Creates the tables and the first keys in an empty database (checking again under the write
// lock, as another process may be doing the same) and finds the root keys. A read-only database
// must already be a complete store of this layout.
DWORD PrepareSchema(Database& db, RootKeys* roots, std::string* message);

}  // namespace qvx::reg
