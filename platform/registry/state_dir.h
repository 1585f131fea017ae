// Where the store lives: the state folder that every tool and the host share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/base/status.h"

namespace qvx::reg {

// The store's file name inside the state folder.
inline constexpr const char* kStoreFileName = "store.db";

// The folder named by QVX_STATE_DIR; when that is unset or empty, $XDG_STATE_HOME/qvx (an
// absolute XDG_STATE_HOME only, as the base-directory rules say), else ~/.local/state/qvx.
std::filesystem::path StateDirectory();

// Whether a folder with `mode` and owner `owner_uid` is safe to keep user `uid`'s store in: no
// one else may write it (where another user could put files named like the store or its -wal
// and -shm files before this user does), unless it is sticky and `uid`'s own.
bool StateFolderIsPrivate(std::uint32_t mode, std::uint32_t owner_uid, std::uint32_t uid);

// Creates the folder (and its parents) when missing, the folder itself readable only by its
// user. ERROR_CANTOPEN with a message naming the folder when that fails, or when the folder is
// not private (StateFolderIsPrivate).
DWORD EnsureStateDirectory(const std::filesystem::path& folder, std::string* message);

// The same checks on a folder that must exist already, creating nothing: ERROR_FILE_NOT_FOUND
// when it does not exist, ERROR_CANTOPEN with a message naming it when it is not a folder or not
// private.
DWORD CheckStateDirectory(const std::filesystem::path& folder, std::string* message);

// The tools' common option, "--state-dir DIR" or "--state-dir=DIR", taken from the front of
// `args`: the folder it names (nothing when the first word is not the option), or false with
// `error` set when it names none.
bool TakeStateDirOption(std::span<const std::string>* args,
                        std::optional<std::filesystem::path>* folder, std::string* error);

}  // namespace qvx::reg
