// The service hosts of this OS process, the record of a host in another process, and the count
// of open service handles.
#include <signal.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/byte_order.h"
#include "platform/base/strings.h"
#include "platform/registry/key_names.h"
#include "platform/registry/session.h"
#include "platform/win32/service_database.h"
#include "platform/win32/service_host_link.h"
#include "platform/win32/service_manager.h"

namespace win {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<const qvx::reg::Store*, ServiceHost*> hosts;
    struct Handles {
        int open = 0;
        bool deleted_here = false;  // DeleteService marked it in this OS process
    };
    // Keyed by store and folded service name.
    std::map<std::pair<const qvx::reg::Store*, std::string>, Handles> open_handles;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// A process id names a live process; pid 0 and negative values would name groups.
bool ProcessAlive(DWORD pid) {
    if (pid == 0 || pid > 0x7FFFFFFF) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The names in a REG_MULTI_SZ of ANSI strings.
std::vector<std::string> SplitMultiText(const std::vector<std::uint8_t>& data) {
    std::vector<std::string> names;
    std::string current;
    for (const std::uint8_t byte : data) {
        if (byte != 0) {
            current.push_back(static_cast<char>(byte));
        } else if (!current.empty()) {
            names.push_back(qvx::AnsiToUtf8(current));
            current.clear();
        }
    }
    return names;
}

// The record's services when its host still lives; empty otherwise.
std::vector<std::string> RecordedServices(qvx::reg::Store& store) {
    qvx::reg::Session session(store, qvx::reg::LocalSystemToken());
    HKEY key = nullptr;
    if (session.OpenKey(HKEY_LOCAL_MACHINE, kHostRecordKey, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    qvx::reg::RegValue pid, services;
    const bool read = session.QueryValue(key, "Pid", &pid) == ERROR_SUCCESS &&
                      session.QueryValue(key, "Services", &services) == ERROR_SUCCESS;
    session.CloseKey(key);
    if (!read || pid.type != REG_DWORD || pid.data.size() != 4 || services.type != REG_MULTI_SZ ||
        !ProcessAlive(qvx::LoadLe32(pid.data.data()))) {
        return {};
    }
    return SplitMultiText(services.data);
}

}  // namespace

void SetServiceHost(qvx::reg::Store& store, ServiceHost* host) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (host != nullptr) {
        registry.hosts[&store] = host;
    } else {
        registry.hosts.erase(&store);
    }
}

DWORD RecordHostedServices(qvx::reg::Store& store, DWORD pid,
                           const std::vector<std::string>& services) {
    qvx::reg::Session session(store, qvx::reg::LocalSystemToken());
    HKEY key = nullptr;
    DWORD error =
        session.CreateKey(HKEY_LOCAL_MACHINE, kHostRecordKey, KEY_SET_VALUE, &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    std::vector<std::uint8_t> names;
    for (const std::string& service : services) {
        const std::string ansi = qvx::Utf8ToAnsi(service);
        names.insert(names.end(), ansi.begin(), ansi.end());
        names.push_back(0);
    }
    names.push_back(0);
    std::uint8_t number[4];
    qvx::StoreLe32(number, pid);
    error = session.Transact([&] {
        const DWORD failed = session.SetValue(key, "Pid", REG_DWORD, number);
        return failed != ERROR_SUCCESS ? failed
                                       : session.SetValue(key, "Services", REG_MULTI_SZ, names);
    });
    session.CloseKey(key);
    return error;
}

DWORD ClearHostedServices(qvx::reg::Store& store, DWORD pid) {
    qvx::reg::Session session(store, qvx::reg::LocalSystemToken());
    return session.Transact([&] {
        HKEY key = nullptr;
        DWORD error = session.OpenKey(HKEY_LOCAL_MACHINE, kHostRecordKey, KEY_QUERY_VALUE, &key);
        if (error == ERROR_FILE_NOT_FOUND) return DWORD{ERROR_SUCCESS};
        if (error != ERROR_SUCCESS) return error;
        qvx::reg::RegValue recorded;
        const bool ours = session.QueryValue(key, "Pid", &recorded) == ERROR_SUCCESS &&
                          recorded.data.size() == 4 && qvx::LoadLe32(recorded.data.data()) == pid;
        session.CloseKey(key);
        return ours ? session.DeleteTree(HKEY_LOCAL_MACHINE, kHostRecordKey) : DWORD{ERROR_SUCCESS};
    });
}

namespace services {

namespace {

// With the registry's lock held.
bool IsRunningLocked(Registry& registry, qvx::reg::Store& store, std::string_view service) {
    const auto host = registry.hosts.find(&store);
    if (host != registry.hosts.end()) return host->second->IsRunning(service);
    for (const std::string& name : RecordedServices(store)) {
        if (SameName(name, service)) return true;
    }
    return false;
}

}  // namespace

bool IsRunning(qvx::reg::Store& store, std::string_view service) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return IsRunningLocked(registry, store, service);
}

DWORD Stop(qvx::reg::Store& store, std::string_view service) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto host = registry.hosts.find(&store);
    if (host == registry.hosts.end()) return ERROR_SERVICE_REQUEST_TIMEOUT;
    return host->second->Stop(service);
}

void AddServiceHandle(qvx::reg::Store& store, std::string_view service) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    ++registry.open_handles[{&store, qvx::reg::FoldName(service)}].open;
}

void DeletedHere(qvx::reg::Store& store, std::string_view service) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.open_handles[{&store, qvx::reg::FoldName(service)}].deleted_here = true;
}

void ReleaseServiceHandle(qvx::reg::Store& store, std::string_view service,
                          qvx::FunctionRef<void()> remove) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto entry = registry.open_handles.find({&store, qvx::reg::FoldName(service)});
    if (entry == registry.open_handles.end() || --entry->second.open > 0) return;
    // A deleted service that still runs keeps its mark here: the last close after it stopped
    // removes it (or the host's next boot does).
    if (entry->second.deleted_here && IsRunningLocked(registry, store, service)) return;
    const bool deleted_here = entry->second.deleted_here;
    registry.open_handles.erase(entry);
    if (deleted_here) remove();
}

}  // namespace services
}  // namespace win
