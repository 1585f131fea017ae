// Drive C: under the state folder, and the parsing and resolving of Windows paths on it.
#include "platform/win32/sandbox_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/base/strings.h"

namespace win {

namespace {

constexpr const char* kDriveFolderName = "drive_c";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Characters that no file name may hold on the platform.
bool IsBadNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

// Applies the names of `text` (separated by "\" or "/") to `names`: empty names and "." are
// skipped, ".." takes the last name off and may not climb above C:\.
DWORD ApplyNames(std::string_view text, std::vector<std::string>* names) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::string_view name = text.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (names->empty()) return ERROR_ACCESS_DENIED;
            names->pop_back();
            continue;
        }
        for (const char c : name) {
            if (IsBadNameCharacter(c)) return ERROR_INVALID_NAME;
        }
        names->emplace_back(name);
    }
    return ERROR_SUCCESS;
}

// The folders every installation of the flavour has.
std::vector<std::vector<std::string>> SystemFolders(Flavour flavour) {
    if (IsNtFlavour(flavour))
        return {
            {"WINNT"}, {"WINNT", "System32"}, {"WINNT", "System32", "drivers"}, {"WINNT", "INF"}};
    return {{"WINDOWS"}, {"WINDOWS", "SYSTEM"}, {"WINDOWS", "INF"}};
}

// The entry of `folder` that is `name` without regard to case: the exact name when it is there,
// else the first equal one in byte order (so that the choice does not hang on directory order).
std::optional<std::string> FindName(int folder, const std::string& name) {
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return std::nullopt;
    }
    const std::string folded = qvx::FoldCase(name);
    std::optional<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (qvx::FoldCase(candidate) != folded) continue;
        if (!found || candidate < *found) found = std::string(candidate);
    }
    closedir(dir);
    return found;
}

// Opens the folder `name` of `folder` (found without regard to case). A symbolic link is refused:
// O_NOFOLLOW with O_DIRECTORY fails on it, and only then is it looked at to name the error.
DWORD OpenFolder(int folder, const std::string& name, FileDescriptor* opened) {
    const auto found = FindName(folder, name);
    if (!found) return ERROR_PATH_NOT_FOUND;
    const int fd = openat(folder, found->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        *opened = FileDescriptor(fd);
        return ERROR_SUCCESS;
    }
    const int error_number = errno;
    struct stat status {};
    if (fstatat(folder, found->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
        return ERROR_ACCESS_DENIED;
    if (error_number == ENOENT || error_number == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return ErrorFromErrno(error_number);
}

// Creates the flavour's Windows and system directories on the drive where they are missing (each
// only when every folder above it could be walked), so that a drive emptied meanwhile gets them
// back.
void EnsureSystemFolders(int drive, Flavour flavour) {
    for (const auto& names : SystemFolders(flavour)) {
        FileDescriptor parent(fcntl(drive, F_DUPFD_CLOEXEC, 0));
        bool walked = static_cast<bool>(parent);
        for (std::size_t i = 0; walked && i + 1 < names.size(); ++i) {
            FileDescriptor next;
            walked = OpenFolder(parent.get(), names[i], &next) == ERROR_SUCCESS;
            if (walked) parent = std::move(next);
        }
        if (walked && !FindName(parent.get(), names.back()))
            mkdirat(parent.get(), names.back().c_str(), 0700);
    }
}

DWORD OpenDrive(const std::filesystem::path& state_dir, Flavour flavour, FileDescriptor* drive) {
    if (state_dir.empty()) return ERROR_NOT_READY;
    const FileDescriptor state(open(state_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!state) return ERROR_NOT_READY;
    if (mkdirat(state.get(), kDriveFolderName, 0700) != 0 && errno != EEXIST)
        return ERROR_NOT_READY;
    FileDescriptor root(
        openat(state.get(), kDriveFolderName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return ERROR_NOT_READY;
    EnsureSystemFolders(root.get(), flavour);
    *drive = std::move(root);
    return ERROR_SUCCESS;
}

}  // namespace

std::filesystem::path DriveFolder(const std::filesystem::path& state_dir) {
    if (state_dir.empty()) return {};
    return state_dir / kDriveFolderName;
}

std::string_view WindowsDirectoryOf(Flavour flavour) {
    return IsNtFlavour(flavour) ? "C:\\WINNT" : "C:\\WINDOWS";
}

std::string_view SystemDirectoryOf(Flavour flavour) {
    return IsNtFlavour(flavour) ? "C:\\WINNT\\System32" : "C:\\WINDOWS\\SYSTEM";
}

DWORD ParseWindowsPath(std::string_view path, std::string_view current_directory,
                       WindowsPath* parsed) {
    *parsed = WindowsPath{};
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    if (path.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // "\\.\name" and "\\?\name" name devices; anything else is a server's share.
        if (path.size() >= 4 && (path[2] == '.' || path[2] == '?') && IsSeparator(path[3])) {
            parsed->form = WindowsPath::Form::kDevice;
            parsed->device = std::string(path.substr(4));
            return parsed->device.empty() ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
        }
        return ERROR_BAD_NETPATH;
    }
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        // The machine has one drive; another letter names a drive that is not there.
        if (path[0] != 'C' && path[0] != 'c') return ERROR_PATH_NOT_FOUND;
        rest = path.substr(2);
    }
    if (rest.empty() || !IsSeparator(rest.front())) {
        // Relative to the current directory ("C:x" too, as C: is the current drive).
        std::string_view base = current_directory;
        if (base.size() >= 2 && base[1] == ':') base.remove_prefix(2);
        if (ApplyNames(base, &parsed->names) != ERROR_SUCCESS) parsed->names.clear();
    }
    if (const DWORD error = ApplyNames(rest, &parsed->names)) return error;
    if (FormatDrivePath(parsed->names).size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

std::string FormatDrivePath(const std::vector<std::string>& names) {
    std::string text = "C:\\";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += '\\';
        text += names[i];
    }
    return text;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

DWORD LocateOnDrive(const std::filesystem::path& state_dir, Flavour flavour,
                    const std::vector<std::string>& names, DriveEntry* entry) {
    *entry = DriveEntry{};
    FileDescriptor folder;
    if (const DWORD error = OpenDrive(state_dir, flavour, &folder)) return error;
    if (names.empty()) {
        entry->folder = std::move(folder);
        entry->exists = true;
        entry->is_directory = true;
        return ERROR_SUCCESS;
    }
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        FileDescriptor next;
        if (const DWORD error = OpenFolder(folder.get(), qvx::AnsiToUtf8(names[i]), &next))
            return error;
        folder = std::move(next);
    }
    const std::string last = qvx::AnsiToUtf8(names.back());
    const auto found = FindName(folder.get(), last);
    entry->name = found.value_or(last);
    struct stat status {};
    if (found && fstatat(folder.get(), found->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        entry->exists = true;
        entry->is_directory = S_ISDIR(status.st_mode);
        entry->is_symlink = S_ISLNK(status.st_mode);
    }
    entry->folder = std::move(folder);
    return ERROR_SUCCESS;
}

DWORD ErrorFromErrno(int error_number) {
    switch (error_number) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
        case EROFS:
        case EXDEV:
        case EINVAL:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace win
