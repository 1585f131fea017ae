// The state folder.
#include "platform/registry/state_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace qvx::reg {
namespace {

std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) return entry->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path StateDirectory() {
    if (const char* dir = std::getenv("QVX_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "qvx";
    }
    return HomeDirectory() / ".local" / "state" / "qvx";
}

DWORD EnsureStateDirectory(const std::filesystem::path& folder, std::string* message) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return ERROR_SUCCESS;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::error_code(errno, std::generic_category());
    }
    if (error || !std::filesystem::is_directory(folder, error)) {
        *message = "cannot create the state folder " + folder.string() + ": " +
                   (error ? error.message() : "it is not a folder");
        return ERROR_CANTOPEN;
    }
    return ERROR_SUCCESS;
}

}  // namespace qvx::reg
