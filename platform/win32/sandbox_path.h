// The simulated machine's drive C: as a folder under the state folder, and the Windows paths that
// name files on it: parsing against the current directory, and resolving names without regard to
// case on the case-sensitive Linux file system, never leaving the drive.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/flavour.h"
#include "platform/win32/win_types.h"

namespace win {

// The Linux folder that holds drive C: (<state folder>/drive_c). Empty when the state folder is
// (a store in memory has no drive).
std::filesystem::path DriveFolder(const std::filesystem::path& state_dir);

// The flavour's Windows and system directories, as the platform installs them by default.
std::string_view WindowsDirectoryOf(Flavour flavour);  // "C:\WINDOWS" or "C:\WINNT"
std::string_view SystemDirectoryOf(Flavour flavour);   // "C:\WINDOWS\SYSTEM", "C:\WINNT\System32"

// Where an installation of the suite puts its files; it records the folder in the base key's
// "Path" value, which is what the libraries read.
inline constexpr const char* kDefaultInstallDirectory = "C:\\Program Files\\Touchscreen";

// A Windows path taken apart: a file on drive C: (the names below C:\, ANSI as written, "." and
// ".." already applied), or a device ("\\.\QvxTch0": the name after the prefix).
struct WindowsPath {
    enum class Form { kDrive, kDevice };
    Form form = Form::kDrive;
    std::vector<std::string> names;
    std::string device;
};

// Parses `path` ("C:\x", "\x", "x\y", "C:x", with "\" or "/") against `current_directory` (an
// absolute "C:\..." path). ERROR_SUCCESS, or the platform's error for the path:
// ERROR_PATH_NOT_FOUND (empty, or another drive), ERROR_FILENAME_EXCED_RANGE (MAX_PATH or more
// characters, as given or in full), ERROR_INVALID_NAME (a character no name may hold),
// ERROR_BAD_NETPATH (a UNC path), ERROR_ACCESS_DENIED (".." above C:\).
DWORD ParseWindowsPath(std::string_view path, std::string_view current_directory,
                       WindowsPath* parsed);

// "C:\" followed by the names joined with "\".
std::string FormatDrivePath(const std::vector<std::string>& names);

// An owned file descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Where a drive path leads: the folder that holds its last name, opened, and that name as it is
// on disk (an entry equal without regard to case; the name as written when there is none). The
// drive's root has no last name: `folder` is the root and `name` empty.
struct DriveEntry {
    FileDescriptor folder;
    std::string name;  // UTF-8, one name, never "." or ".."
    bool exists = false;
    bool is_directory = false;
    bool is_symlink = false;
};

// Opens the drive (creating it, with the flavour's Windows and system directories, on first use)
// and walks `names` down to the folder of the last one. Each folder is opened by one name relative
// to the folder before it with O_NOFOLLOW, so a symbolic link anywhere on the way is refused
// (ERROR_ACCESS_DENIED) by the open itself, not by a check that a rename could outrun.
// ERROR_NOT_READY without a state folder; ERROR_PATH_NOT_FOUND when a folder on the way is missing
// or is a file.
DWORD LocateOnDrive(const std::filesystem::path& state_dir, Flavour flavour,
                    const std::vector<std::string>& names, DriveEntry* entry);

// The Win32 error for an errno of a file operation on the drive.
DWORD ErrorFromErrno(int error_number);

}  // namespace win
