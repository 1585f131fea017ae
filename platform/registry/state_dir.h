// Where the store lives: the state folder that every tool and the host share.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/status.h"

namespace qvx::reg {

// The store's file name inside the state folder.
inline constexpr const char* kStoreFileName = "store.db";

// The folder named by QVX_STATE_DIR; when that is unset or empty, $XDG_STATE_HOME/qvx (an
// absolute XDG_STATE_HOME only, as the base-directory rules say), else ~/.local/state/qvx.
std::filesystem::path StateDirectory();

// Creates the folder (and its parents) when missing, the folder itself readable only by its
// user. ERROR_CANTOPEN with a message naming the folder when that fails.
DWORD EnsureStateDirectory(const std::filesystem::path& folder, std::string* message);

}  // namespace qvx::reg
