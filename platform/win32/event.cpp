// Events and the machine's table of named events.
#include "platform/win32/event.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win32/last_error.h"
#include "platform/win32/process.h"

namespace win {

namespace {

// The named events of every machine in this OS process. A machine is known by its store: the
// processes of one machine share it. An entry goes when its event's last handle is closed (the
// weak pointer expires); stale entries are swept when a name is added.
//
// FIXME: names are shared by the processes of one OS process only; events named across
// programs need the host to keep the table.
class NamedEvents {
  public:
    // The event of that name, or nullptr.
    std::shared_ptr<Event> Find(const qvx::reg::Store& machine, const std::string& name) {
        std::lock_guard lock(mutex_);
        const auto it = events_.find({&machine, name});
        return it == events_.end() ? nullptr : it->second.lock();
    }

    // The event of that name, made by make() when there is none; created says which.
    template <class Make>
    std::shared_ptr<Event> FindOrAdd(const qvx::reg::Store& machine, const std::string& name,
                                     Make make, bool* created) {
        std::lock_guard lock(mutex_);
        const std::pair key(&machine, name);
        if (const auto it = events_.find(key); it != events_.end()) {
            if (auto existing = it->second.lock()) {
                *created = false;
                return existing;
            }
        }
        std::erase_if(events_, [](const auto& item) { return item.second.expired(); });
        auto event = make();
        events_.emplace(key, event);
        *created = true;
        return event;
    }

  private:
    std::mutex mutex_;
    std::map<std::pair<const qvx::reg::Store*, std::string>, std::weak_ptr<Event>>
        events_;  // guarded by mutex_
};

NamedEvents& TheNamedEvents() {
    static NamedEvents* table = new NamedEvents;  // lives as long as the OS process
    return *table;
}

// Changes an event's state under the clock's lock and wakes the waits.
BOOL ChangeEvent(HANDLE handle, void (Event::*change)()) {
    Process& process = Process::Current();
    const auto event = process.Object<Event>(handle);
    if (event == nullptr) return Fail(ERROR_INVALID_HANDLE);
    process.clock().update([&] { ((*event).*change)(); });
    return TRUE;
}

}  // namespace

HANDLE CreateEvent(const void* /*security_attributes*/, BOOL manual_reset, BOOL initial_state,
                   const char* name) {
    Process& process = Process::Current();
    const auto make = [&] {
        return std::make_shared<Event>(manual_reset != FALSE, initial_state != FALSE);
    };
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_SUCCESS);
        return process.AddHandle(make());
    }
    bool created = false;
    auto event = TheNamedEvents().FindOrAdd(process.store(), name, make, &created);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return process.AddHandle(std::move(event));
}

HANDLE OpenEvent(DWORD /*desired_access*/, BOOL /*inherit_handle*/, const char* name) {
    Process& process = Process::Current();
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto event = TheNamedEvents().Find(process.store(), name);
    if (event == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return process.AddHandle(std::move(event));
}

BOOL SetEvent(HANDLE event) {
    return ChangeEvent(event, &Event::Set);
}

BOOL ResetEvent(HANDLE event) {
    return ChangeEvent(event, &Event::Reset);
}

}  // namespace win
