// The file calls on drive C:, with the platform's dispositions, share modes and errors.
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/base/strings.h"
#include "platform/win32/device_io.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/sandbox_path.h"

namespace win {

namespace {

// What an open may do with the file's data, in the bits of the share mode that allows it to
// others: reading (FILE_SHARE_READ), writing or appending (FILE_SHARE_WRITE), deleting or renaming
// (FILE_SHARE_DELETE).
constexpr DWORD kShareBits = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD DataAccess(DWORD desired_access) {
    DWORD access = 0;
    if (desired_access & (GENERIC_ALL | GENERIC_READ | FILE_READ_DATA)) access |= FILE_SHARE_READ;
    if (desired_access & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA))
        access |= FILE_SHARE_WRITE;
    if (desired_access & (GENERIC_ALL | DELETE)) access |= FILE_SHARE_DELETE;
    return access;
}

// A file on disk, as the share modes tell files apart.
struct FileKey {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileKey&) const = default;
};

FileKey KeyOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// The opens of every file in this OS process that take part in share modes (those that read,
// write or delete), as the platform checks a new open, a deletion or a rename against them.
class ShareTable {
  public:
    struct Open {
        DWORD access;  // DataAccess bits
        DWORD share;   // the share mode it grants others
    };
    using Ticket = std::list<Open>::iterator;

    static ShareTable& Instance() {
        static ShareTable* table = new ShareTable;
        return *table;
    }

    // Adds the open unless it conflicts with one already there.
    bool TryAdd(FileKey key, Open open, Ticket* ticket) {
        std::lock_guard lock(mutex_);
        auto& opens = files_[key];
        if (open.access != 0) {
            for (const Open& other : opens) {
                if (other.access == 0) continue;
                if ((open.access & ~other.share) != 0 || (other.access & ~open.share) != 0)
                    return false;
            }
        }
        *ticket = opens.insert(opens.end(), open);
        return true;
    }

    void Remove(FileKey key, Ticket ticket) {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(key);
        if (it == files_.end()) return;
        it->second.erase(ticket);
        if (it->second.empty()) files_.erase(it);
    }

    // Runs `change` (a deletion or rename of the file) unless an open withholds FILE_SHARE_DELETE;
    // under the table's lock, so that no open of this process slips in between.
    template <class Change>
    DWORD WithDeleteAccess(FileKey key, Change&& change) {
        std::lock_guard lock(mutex_);
        if (const auto it = files_.find(key); it != files_.end()) {
            for (const Open& other : it->second) {
                if (other.access != 0 && (other.share & FILE_SHARE_DELETE) == 0)
                    return ERROR_SHARING_VIOLATION;
            }
        }
        return change();
    }

  private:
    std::mutex mutex_;
    std::map<FileKey, std::list<Open>> files_;  // guarded by mutex_
};

// Share modes between OS processes. Each open that takes part holds read locks (open file
// description locks, which belong to the open and go with its descriptor) on bytes far beyond any
// data: one for each kind of access it has and one for each kind it withholds from others. An
// open publishes its own locks before it looks for another's that conflict, so two opens that race
// see each other (and both fail) rather than both getting in.
constexpr off_t kAccessLocks = off_t{1} << 62;    // + 0 reading, 1 writing, 2 deleting
constexpr off_t kDenialLocks = kAccessLocks + 3;  // + the same, for what is not shared

bool ReadLock(int fd, off_t offset) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether an open other than `fd`'s holds a lock on the byte.
bool OtherHolds(int fd, off_t offset) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Publishes the open's access and share mode on its descriptor, then checks every other open of
// the file, in any OS process. A file system without such locks leaves only this process's table.
bool SharesAcrossProcesses(int fd, DWORD access, DWORD share) {
    if (access == 0) return true;
    for (int kind = 0; kind < 3; ++kind) {
        const DWORD bit = DWORD{1} << kind;
        if ((access & bit) != 0 && !ReadLock(fd, kAccessLocks + kind)) return true;
        if ((share & bit) == 0 && !ReadLock(fd, kDenialLocks + kind)) return true;
    }
    for (int kind = 0; kind < 3; ++kind) {
        const DWORD bit = DWORD{1} << kind;
        if ((access & bit) != 0 && OtherHolds(fd, kDenialLocks + kind)) return false;
        if ((share & bit) == 0 && OtherHolds(fd, kAccessLocks + kind)) return false;
    }
    return true;
}

// Deleting or renaming a plain file asks for delete access across processes: `probe` is opened on
// it and holds that access until the change is made.
bool MayDeleteAcrossProcesses(const DriveEntry& entry, FileDescriptor* probe) {
    *probe = FileDescriptor(openat(entry.folder.get(), entry.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file this user may not read cannot be asked: another process may hold it without
    // sharing delete, so it is not deleted.
    if (!*probe && errno == EACCES) return false;
    struct stat status {};
    if (!*probe || fstat(probe->get(), &status) != 0 || !S_ISREG(status.st_mode)) return true;
    return SharesAcrossProcesses(probe->get(), FILE_SHARE_DELETE, kShareBits);
}

// What a file handle stands for: the open file and its place in the share table.
class FileObject : public KernelObject {
  public:
    FileObject(FileDescriptor fd, FileKey key, DWORD access, ShareTable::Ticket ticket)
        : fd_(std::move(fd)), key_(key), access_(access), ticket_(ticket) {}
    ~FileObject() override { ShareTable::Instance().Remove(key_, ticket_); }

    int fd() const { return fd_.get(); }
    bool may_read() const { return (access_ & FILE_SHARE_READ) != 0; }
    bool may_write() const { return (access_ & FILE_SHARE_WRITE) != 0; }

  private:
    FileDescriptor fd_;
    const FileKey key_;
    const DWORD access_;  // DataAccess bits
    const ShareTable::Ticket ticket_;
};

// Sets the last error and returns the call's failure value.
DWORD FailWith(DWORD error, DWORD failure) {
    SetLastError(error);
    return failure;
}

HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

std::string CurrentDirectoryOf(const Process& process) {
    std::string directory = process.CurrentDirectory();
    if (directory.empty()) directory = WindowsDirectoryOf(process.flavour());
    return directory;
}

// Parses `name` against the process's current directory and finds where it leads on the drive.
// A device name gives ERROR_FILE_NOT_FOUND here: only CreateFile opens devices.
DWORD Locate(const char* name, WindowsPath* parsed, DriveEntry* entry) {
    Process& process = Process::Current();
    if (const DWORD error =
            ParseWindowsPath(name != nullptr ? name : "", CurrentDirectoryOf(process), parsed))
        return error;
    if (parsed->form == WindowsPath::Form::kDevice) return ERROR_FILE_NOT_FOUND;
    return LocateOnDrive(process.state_dir(), process.flavour(), parsed->names, entry);
}

// The entry's status, without following a link.
bool StatusOf(const DriveEntry& entry, struct stat* status) {
    return fstatat(entry.folder.get(), entry.name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsReadOnly(const struct stat& status) {
    return (status.st_mode & S_IWUSR) == 0;
}

UINT CopyOut(std::string_view text, char* buffer, UINT size) {
    if (buffer == nullptr || size < text.size() + 1) return static_cast<UINT>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<UINT>(text.size());
}

struct OpenRequest {
    DWORD desired_access;
    DWORD share_mode;
    DWORD disposition;
    DWORD attributes;
};

// Opens the entry's file as the disposition says; the new file descriptor, or an error.
DWORD OpenDescriptor(const DriveEntry& entry, const OpenRequest& request, FileDescriptor* fd,
                     bool* existed) {
    const DWORD access = DataAccess(request.desired_access);
    const bool truncates =
        request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING;
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= (access & FILE_SHARE_WRITE) != 0 || truncates ? O_RDWR : O_RDONLY;
    // Appending alone: every write lands at the end, wherever the file pointer is.
    if ((request.desired_access & FILE_APPEND_DATA) != 0 &&
        (request.desired_access & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA)) == 0)
        flags |= O_APPEND;
    const char* name = entry.name.c_str();
    *existed = entry.exists;
    if (!entry.exists) {
        const mode_t mode = (request.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0400 : 0600;
        *fd = FileDescriptor(openat(entry.folder.get(), name, flags | O_CREAT | O_EXCL, mode));
        if (*fd) return ERROR_SUCCESS;
        // Another open made it in between: it is an existing file now.
        if (errno != EEXIST || request.disposition == CREATE_NEW) return ErrorFromErrno(errno);
        *existed = true;
    }
    *fd = FileDescriptor(openat(entry.folder.get(), name, flags));
    return *fd ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

HANDLE OpenOnDrive(const DriveEntry& entry, const OpenRequest& request) {
    if (entry.name.empty() || entry.is_directory || entry.is_symlink)
        return FailHandle(ERROR_ACCESS_DENIED);
    if (entry.exists && request.disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
    if (!entry.exists &&
        (request.disposition == OPEN_EXISTING || request.disposition == TRUNCATE_EXISTING))
        return FailHandle(ERROR_FILE_NOT_FOUND);
    FileDescriptor fd;
    bool existed = false;
    if (const DWORD error = OpenDescriptor(entry, request, &fd, &existed)) return FailHandle(error);
    struct stat status {};
    // Only plain files: a folder, a pipe or a device node that was put on the drive is refused.
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return FailHandle(ERROR_ACCESS_DENIED);
    const DWORD access = DataAccess(request.desired_access);
    const bool truncates =
        request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING;
    // The read-only attribute, checked here as the owner of the drive could write anyway.
    if (existed && IsReadOnly(status) && ((access & FILE_SHARE_WRITE) != 0 || truncates))
        return FailHandle(ERROR_ACCESS_DENIED);
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    ShareTable::Ticket ticket;
    const ShareTable::Open open{access, request.share_mode & kShareBits};
    if (!ShareTable::Instance().TryAdd(KeyOf(status), open, &ticket))
        return FailHandle(ERROR_SHARING_VIOLATION);
    auto object = std::make_shared<FileObject>(std::move(fd), KeyOf(status), access, ticket);
    if (!SharesAcrossProcesses(object->fd(), open.access, open.share))
        return FailHandle(ERROR_SHARING_VIOLATION);
    if (existed && truncates && ftruncate(object->fd(), 0) != 0)
        return FailHandle(ErrorFromErrno(errno));
    const HANDLE handle = Process::Current().AddHandle(std::move(object));
    const bool reports_existing =
        request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS;
    SetLastError(existed && reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

std::shared_ptr<FileObject> FileOf(HANDLE file) {
    return Process::Current().Object<FileObject>(file);
}

}  // namespace

UINT GetWindowsDirectory(char* buffer, UINT size) {
    return CopyOut(WindowsDirectoryOf(Process::Current().flavour()), buffer, size);
}

UINT GetSystemDirectory(char* buffer, UINT size) {
    return CopyOut(SystemDirectoryOf(Process::Current().flavour()), buffer, size);
}

DWORD GetCurrentDirectory(DWORD size, char* buffer) {
    return CopyOut(CurrentDirectoryOf(Process::Current()), buffer, size);
}

BOOL SetCurrentDirectory(const char* path) {
    WindowsPath parsed;
    DriveEntry entry;
    if (const DWORD error = Locate(path, &parsed, &entry)) return Fail(error);
    if (!entry.exists) return Fail(ERROR_FILE_NOT_FOUND);
    if (entry.is_symlink) return Fail(ERROR_ACCESS_DENIED);
    if (!entry.is_directory) return Fail(ERROR_DIRECTORY);
    Process::Current().SetCurrentDirectory(FormatDrivePath(parsed.names));
    return TRUE;
}

HANDLE CreateFileW(const WCHAR* name, DWORD desired_access, DWORD share_mode,
                   SECURITY_ATTRIBUTES* security, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE template_file) {
    const std::string ansi = name != nullptr ? qvx::Utf8ToAnsi(qvx::Utf16ToUtf8(name)) : "";
    return CreateFile(name != nullptr ? ansi.c_str() : nullptr, desired_access, share_mode,
                      security, creation_disposition, flags_and_attributes, template_file);
}

HANDLE CreateFile(const char* name, DWORD desired_access, DWORD share_mode,
                  SECURITY_ATTRIBUTES* /*security*/, DWORD creation_disposition,
                  DWORD flags_and_attributes, HANDLE /*template_file*/) {
    if (creation_disposition < CREATE_NEW || creation_disposition > TRUNCATE_EXISTING)
        return FailHandle(ERROR_INVALID_PARAMETER);
    if (creation_disposition == TRUNCATE_EXISTING &&
        (DataAccess(desired_access) & FILE_SHARE_WRITE) == 0)
        return FailHandle(ERROR_INVALID_PARAMETER);
    const OpenRequest request{desired_access, share_mode, creation_disposition,
                              flags_and_attributes};
    Process& process = Process::Current();
    WindowsPath parsed;
    if (const DWORD error =
            ParseWindowsPath(name != nullptr ? name : "", CurrentDirectoryOf(process), &parsed))
        return FailHandle(error);
    switch (parsed.form) {
        case WindowsPath::Form::kDevice:
            // Device names ("\\.\QvxTch0") belong to device I/O.
            return device_io::Open(name, desired_access, share_mode, creation_disposition,
                                   flags_and_attributes);
        case WindowsPath::Form::kDrive:
            break;
    }
    DriveEntry entry;
    if (const DWORD error =
            LocateOnDrive(process.state_dir(), process.flavour(), parsed.names, &entry))
        return FailHandle(error);
    return OpenOnDrive(entry, request);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read,
              OVERLAPPED* overlapped) {
    if (device_io::IsDevice(file))
        return device_io::Read(file, buffer, bytes_to_read, bytes_read, overlapped);
    if (bytes_read != nullptr) *bytes_read = 0;
    const auto object = FileOf(file);
    if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (!object->may_read()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytes_to_read > 0) return Fail(ERROR_NOACCESS);
    DWORD done = 0;
    while (done < bytes_to_read) {
        const ssize_t got =
            read(object->fd(), static_cast<char*>(buffer) + done, bytes_to_read - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(ErrorFromErrno(errno));
        if (got == 0) break;  // the end of the file: success with what there was
        done += static_cast<DWORD>(got);
    }
    if (bytes_read != nullptr) *bytes_read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write, DWORD* bytes_written,
               OVERLAPPED* overlapped) {
    if (device_io::IsDevice(file))
        return device_io::Write(file, buffer, bytes_to_write, bytes_written, overlapped);
    if (bytes_written != nullptr) *bytes_written = 0;
    const auto object = FileOf(file);
    if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (!object->may_write()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytes_to_write > 0) return Fail(ERROR_NOACCESS);
    DWORD done = 0;
    while (done < bytes_to_write) {
        const ssize_t put =
            write(object->fd(), static_cast<const char*>(buffer) + done, bytes_to_write - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            if (bytes_written != nullptr) *bytes_written = done;
            return Fail(ErrorFromErrno(errno));
        }
        done += static_cast<DWORD>(put);
    }
    if (bytes_written != nullptr) *bytes_written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method) {
    const auto object = FileOf(file);
    if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
    // With a high part the distance is 64 bits; without, the low part alone, signed.
    std::int64_t move = distance;
    if (distance_high != nullptr)
        move = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
            static_cast<std::uint32_t>(distance));
    std::int64_t base = 0;
    switch (move_method) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            base = lseek(object->fd(), 0, SEEK_CUR);
            break;
        case FILE_END: {
            struct stat status {};
            base = fstat(object->fd(), &status) == 0 ? status.st_size : -1;
            break;
        }
        default:
            return FailWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
    if (base < 0) return FailWith(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
    const std::int64_t position = base + move;
    if (position < 0) return FailWith(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
    if (distance_high == nullptr && position >= std::int64_t{0xFFFFFFFF})
        return FailWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    if (lseek(object->fd(), position, SEEK_SET) < 0)
        return FailWith(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
    const auto low = static_cast<DWORD>(position & 0xFFFFFFFF);
    if (distance_high != nullptr) *distance_high = static_cast<LONG>(position >> 32);
    // A position whose low part reads like the failure says so by a last error of success.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return low;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
    const auto object = FileOf(file);
    if (object == nullptr) return FailWith(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    struct stat status {};
    if (fstat(object->fd(), &status) != 0)
        return FailWith(ErrorFromErrno(errno), INVALID_FILE_SIZE);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size_high != nullptr) *size_high = static_cast<DWORD>(size >> 32);
    const auto low = static_cast<DWORD>(size & 0xFFFFFFFF);
    if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return low;
}

DWORD GetFileAttributes(const char* name) {
    WindowsPath parsed;
    DriveEntry entry;
    if (const DWORD error = Locate(name, &parsed, &entry))
        return FailWith(error, INVALID_FILE_ATTRIBUTES);
    if (entry.name.empty()) return FILE_ATTRIBUTE_DIRECTORY;
    if (!entry.exists) return FailWith(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    struct stat status {};
    if (entry.is_symlink || !StatusOf(entry, &status))
        return FailWith(ERROR_ACCESS_DENIED, INVALID_FILE_ATTRIBUTES);
    const DWORD read_only = IsReadOnly(status) ? FILE_ATTRIBUTE_READONLY : 0;
    if (S_ISDIR(status.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | read_only;
    return read_only != 0 ? read_only : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFile(const char* name) {
    WindowsPath parsed;
    DriveEntry entry;
    if (const DWORD error = Locate(name, &parsed, &entry)) return Fail(error);
    if (!entry.exists) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat status {};
    if (entry.name.empty() || entry.is_directory || entry.is_symlink || !StatusOf(entry, &status) ||
        IsReadOnly(status))
        return Fail(ERROR_ACCESS_DENIED);
    const DWORD error = ShareTable::Instance().WithDeleteAccess(KeyOf(status), [&]() -> DWORD {
        FileDescriptor probe;
        if (!MayDeleteAcrossProcesses(entry, &probe)) return ERROR_SHARING_VIOLATION;
        return unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 ? ERROR_SUCCESS
                                                                        : ErrorFromErrno(errno);
    });
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL MoveFile(const char* existing_name, const char* new_name) {
    WindowsPath source_path;
    DriveEntry source;
    if (const DWORD error = Locate(existing_name, &source_path, &source)) return Fail(error);
    if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat status {};
    if (source.name.empty() || source.is_symlink || !StatusOf(source, &status))
        return Fail(ERROR_ACCESS_DENIED);
    WindowsPath target_path;
    DriveEntry target;
    if (const DWORD error = Locate(new_name, &target_path, &target)) return Fail(error);
    if (target.name.empty()) return Fail(ERROR_ACCESS_DENIED);
    // A name that differs only in case from the file's own renames it to that spelling.
    std::string target_name = target.name;
    if (target.exists) {
        struct stat target_status {};
        if (!StatusOf(target, &target_status) || KeyOf(target_status) != KeyOf(status))
            return Fail(ERROR_ALREADY_EXISTS);
        target_name = qvx::AnsiToUtf8(target_path.names.back());
    }
    const DWORD error = ShareTable::Instance().WithDeleteAccess(KeyOf(status), [&]() -> DWORD {
        FileDescriptor probe;
        if (!MayDeleteAcrossProcesses(source, &probe)) return ERROR_SHARING_VIOLATION;
        const unsigned flags = target.exists ? 0 : RENAME_NOREPLACE;
        if (renameat2(source.folder.get(), source.name.c_str(), target.folder.get(),
                      target_name.c_str(), flags) == 0)
            return ERROR_SUCCESS;
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno);
    });
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL CreateDirectory(const char* name, SECURITY_ATTRIBUTES* /*security*/) {
    WindowsPath parsed;
    DriveEntry entry;
    if (const DWORD error = Locate(name, &parsed, &entry)) return Fail(error);
    if (entry.exists) return Fail(ERROR_ALREADY_EXISTS);
    if (mkdirat(entry.folder.get(), entry.name.c_str(), 0700) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectory(const char* name) {
    WindowsPath parsed;
    DriveEntry entry;
    if (const DWORD error = Locate(name, &parsed, &entry)) return Fail(error);
    if (!entry.exists) return Fail(ERROR_FILE_NOT_FOUND);
    if (entry.name.empty() || entry.is_symlink) return Fail(ERROR_ACCESS_DENIED);
    if (!entry.is_directory) return Fail(ERROR_DIRECTORY);
    if (unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

}  // namespace win
