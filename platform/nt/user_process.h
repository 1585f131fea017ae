// User mode's way into the kernel: a process with a user identity and a table of handles, whose
// calls open devices by name ("\\.\QvxTch0" is "\DosDevices\QvxTch0"), send device controls,
// reads and writes, and close handles. Each call runs on the calling OS thread, bound for its
// duration to a thread record of this process, so the driver sees the caller's thread and
// user. Calls wait for pending requests; closing a process closes all its handles.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/nt/thread.h"
#include "platform/nt/types.h"

namespace nt {

struct FILE_OBJECT;
struct IRP;

struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;  // bytes returned
};

class UserProcess {
  public:
    // user_sid: the SID text of the user the process runs as ("" for the system account).
    UserProcess(Kernel& kernel, std::string name, std::string user_sid);
    ~UserProcess();  // closes every handle still open
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    const std::string& user_sid() const { return user_sid_; }

    // path: "\\.\X", a device interface's "\\?\X" or a kernel name ("\Device\X", "\DosDevices\X",
    // "\??\X").
    NTSTATUS CreateFile(std::u16string_view path, ACCESS_MASK access, ULONG share, HANDLE* handle);
    // Buffered control codes copy the input into one system buffer and back out of it; the
    // output is copied only for a result that is not an error.
    IoResult DeviceIoControl(HANDLE handle, ULONG code, std::span<const std::uint8_t> input,
                             std::span<std::uint8_t> output);
    IoResult ReadFile(HANDLE handle, std::span<std::uint8_t> buffer);
    IoResult WriteFile(HANDLE handle, std::span<const std::uint8_t> data);
    NTSTATUS CloseHandle(HANDLE handle);
    // Cancels the requests under way on the handle's file that this process sent (IoCancelIrp
    // on each); STATUS_INVALID_HANDLE for a handle it does not hold.
    NTSTATUS CancelIo(HANDLE handle);

    // The order in which a client sent its requests and cancellations, for a caller that runs
    // them on other threads than the one that takes them in (the host's socket: one worker per
    // client thread), where a cancellation may run before a request sent ahead of it has
    // reached the driver. Taken in the order sent: a request's ticket (RequestTicket) and a
    // cancellation's number (CancelTicket). CancelIo(handle, number) then ends every request of
    // the handle with a ticket below the number and none sent after it: one already under way
    // through IoCancelIrp, one that comes later ends STATUS_CANCELLED without reaching the
    // driver. 0 for a handle not held (its calls then fail STATUS_INVALID_HANDLE).
    std::uint64_t RequestTicket(HANDLE handle);
    std::uint64_t CancelTicket(HANDLE handle);

    // The process is ending (its program has gone): every request under way is cancelled and
    // every later one ends with STATUS_CANCELLED before it reaches a driver, so that no request
    // sent after its file's cleanup is left waiting there.
    void Exit();
    IoResult DeviceIoControl(HANDLE handle, ULONG code, std::span<const std::uint8_t> input,
                             std::span<std::uint8_t> output, std::uint64_t ticket);
    IoResult ReadFile(HANDLE handle, std::span<std::uint8_t> buffer, std::uint64_t ticket);
    IoResult WriteFile(HANDLE handle, std::span<const std::uint8_t> data, std::uint64_t ticket);
    NTSTATUS CancelIo(HANDLE handle, std::uint64_t cancel);

    // The thread record of the calling OS thread in this process.
    KTHREAD* CurrentThread();

  private:
    struct OpenFile {
        FILE_OBJECT* file = nullptr;
        std::uint64_t cancels = 0;  // cancellations numbered so far; in_flight_mutex_
    };
    struct InFlight {
        IRP* irp;
        FILE_OBJECT* file;
        std::uint64_t ticket;
    };
    // ticket: nothing for a request that takes the handle's next ticket as it starts.
    IoResult Transfer(HANDLE handle, UCHAR major, ULONG code, const void* input, ULONG input_length,
                      void* output, ULONG output_length, std::optional<std::uint64_t> ticket);

    Kernel& kernel_;
    std::string name_;
    std::string user_sid_;
    std::mutex mutex_;  // guards threads_
    // The requests under way and the file each is for. A packet leaves this list (under the
    // lock) before its issuer frees it, and CancelIo calls IoCancelIrp with the lock held, so
    // a packet it cancels is never one already freed.
    std::mutex in_flight_mutex_;
    std::vector<InFlight> in_flight_;  // guarded by in_flight_mutex_
    bool exiting_ = false;             // guarded by in_flight_mutex_
    std::map<std::thread::id, std::unique_ptr<KTHREAD>> threads_;
    qvx::HandleTable<OpenFile> handles_;
};

// "\\.\X" -> "\DosDevices\X"; other names unchanged.
std::u16string KernelNameOfUserPath(std::u16string_view path);

}  // namespace nt
