// The state folder.
#include "platform/registry/state_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace qvx::reg {
namespace {

// Returns $HOME when it is set and non-empty, otherwise the password entry's home folder for the
// effective user, and "/" as a last resort, so StateDirectory always gets an absolute base even
// when both lookups fail.
std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) return entry->pw_dir;
    return "/";
}

// Masks to the permission, setuid, setgid and sticky bits, dropping the file-type bits, so a
// folder with st_mode 040777 prints as "0777" and 041777 as "1777"; four octal digits plus the
// terminator fit the 8-byte buffer.
std::string OctalMode(std::uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// A folder no group or other user can write is accepted whoever owns it. A writable one passes
// only when it is both sticky and owned by `uid`. For example, mode 01777 owned by 1000 passes for
// uid 1000 but fails for uid 1001, and 0777 fails for everyone.
bool StateFolderIsPrivate(std::uint32_t mode, std::uint32_t owner_uid, std::uint32_t uid) {
    if ((mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return (mode & S_ISVTX) != 0 && owner_uid == uid;
}

// An XDG_STATE_HOME that does not start with '/' is ignored as if unset, so a relative value falls
// through to the home-folder default rather than resolving against the working directory.
std::filesystem::path StateDirectory() {
    if (const char* dir = std::getenv("QVX_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "qvx";
    }
    return HomeDirectory() / ".local" / "state" / "qvx";
}

// is_directory reports a missing path through `error`, so it is cleared first or the missing
// folder would be treated as a failure. The parents get default permissions and only the last
// folder is made with mode 0700. EEXIST is tolerated so a process racing to create the same folder
// still succeeds; the second is_directory then catches a non-folder left at that path.
DWORD EnsureStateDirectory(const std::filesystem::path& folder, std::string* message) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        error.clear();
        if (folder.has_parent_path()) {
            std::filesystem::create_directories(folder.parent_path(), error);
        }
        // The mkdir is skipped when creating the parents already failed, so their error is the one
        // reported; errno is read straight after mkdir, before anything can overwrite it.
        if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
        }
        if (error || !std::filesystem::is_directory(folder, error)) {
            *message = "cannot create the state folder " + folder.string() + ": " +
                       (error ? error.message() : "it is not a folder");
            return ERROR_CANTOPEN;
        }
    }
    // Runs for a folder that already existed as well as a new one, so an existing folder that
    // others can write is refused too.
    return CheckStateDirectory(folder, message);
}

DWORD CheckStateDirectory(const std::filesystem::path& folder, std::string* message) {
    struct stat info {};
    // ENOENT returns without a message; Store::OpenFolder writes its own "no configuration store
    // in" text for that code.
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return ERROR_FILE_NOT_FOUND;
        *message = "cannot use the state folder " + folder.string() + ": " + std::strerror(errno);
        return ERROR_CANTOPEN;
    }
    if (!S_ISDIR(info.st_mode)) {
        *message = "the state folder " + folder.string() + " is not a folder";
        return ERROR_CANTOPEN;
    }
    // Judged against the effective uid, the same user the store files are created as.
    if (!StateFolderIsPrivate(info.st_mode, info.st_uid, geteuid())) {
        *message = "the state folder " + folder.string() + " can be written by other users (mode " +
                   OctalMode(info.st_mode) +
                   "), who could read or replace the store; use a folder only you can write "
                   "(chmod go-w), or a sticky folder that is yours";
        return ERROR_CANTOPEN;
    }
    return ERROR_SUCCESS;
}

// Only the first word is examined. The bare form consumes two words, or just one when nothing
// follows, in which case the empty value is reported as an error. On that error and on
// "--state-dir=" the words are still consumed and `folder` is left unchanged. Indexing at
// kOption.size() is in range because starts_with holds and the word is not equal to the option, so
// it is longer.
bool TakeStateDirOption(std::span<const std::string>* args,
                        std::optional<std::filesystem::path>* folder, std::string* error) {
    constexpr std::string_view kOption = "--state-dir";
    if (args->empty() || !(*args)[0].starts_with(kOption)) return true;
    const std::string& first = (*args)[0];
    std::string value;
    if (first == kOption) {
        if (args->size() >= 2) value = (*args)[1];
        *args = args->subspan(std::min<std::size_t>(2, args->size()));
    } else if (first[kOption.size()] == '=') {
        value = first.substr(kOption.size() + 1);
        *args = args->subspan(1);
    } else {
        // For example "--state-dirs" leaves `args` and `folder` untouched.
        return true;  // another word that begins alike: not this option
    }
    if (value.empty()) {
        *error = "--state-dir needs a folder";
        return false;
    }
    *folder = std::filesystem::path(value);
    return true;
}

}  // namespace qvx::reg
