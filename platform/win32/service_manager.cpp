// The service control manager's calls over the store's service keys.
#include "platform/win32/service_manager.h"

#include <cstring>
#include <memory>

#include "platform/base/strings.h"
#include "platform/registry/session.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/service_database.h"
#include "platform/win32/service_host_link.h"

namespace win {
namespace {

using services::NamedService;
using services::ServiceConfig;

// Service names and display names are at most 256 characters.
constexpr std::size_t kMaxServiceNameChars = 256;

struct ScManagerObject : KernelObject {
    ScManagerObject(qvx::reg::Store& s, DWORD g) : store(s), granted(g) {}
    qvx::reg::Store& store;
    DWORD granted;
};

// A service handle counts towards the open handles that keep a deleted service's key: when this
// OS process deleted the service, its last handle to close removes the key (unless the service
// runs). The count is taken before the service is read, so that a handle opened meanwhile keeps
// the key.
struct ServiceObject : KernelObject {
    ServiceObject(qvx::reg::Store& s, std::string n, DWORD g)
        : store(s), name(std::move(n)), granted(g) {
        services::AddServiceHandle(store, name);
    }
    ~ServiceObject() override {
        services::ReleaseServiceHandle(store, name, [this] {
            qvx::reg::Session session(store, qvx::reg::LocalSystemToken());
            ServiceConfig config;
            if (services::ReadService(session, name, &config) == ERROR_SUCCESS &&
                config.marked_for_delete) {
                services::RemoveService(session, name);
            }
        });
    }
    qvx::reg::Store& store;
    std::string name;  // UTF-8, as the caller named it
    DWORD granted;
};

// What each generic right stands for, and what a token that is no administrator may have.
struct RightsMapping {
    DWORD read, write, execute, all, plain_user;
};

constexpr RightsMapping kManagerRights{
    READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS,
    READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG,
    READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK, SC_MANAGER_ALL_ACCESS,
    READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
        SC_MANAGER_QUERY_LOCK_STATUS};

constexpr RightsMapping kServiceRights{READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                           SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS,
                                       READ_CONTROL | SERVICE_CHANGE_CONFIG,
                                       READ_CONTROL | SERVICE_START | SERVICE_STOP |
                                           SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL,
                                       SERVICE_ALL_ACCESS,
                                       READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                           SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                                           SERVICE_USER_DEFINED_CONTROL};

bool IsAdministrator(const qvx::reg::AccessToken& token) {
    return token.User() == qvx::reg::Sid::LocalSystem() ||
           token.IsMember(qvx::reg::Sid::Administrators());
}

// The rights `desired` asks for, generic rights mapped; ERROR_ACCESS_DENIED when the calling
// process's token may not have them all.
DWORD CheckAccess(DWORD desired, const RightsMapping& mapping, DWORD* granted) {
    const qvx::reg::AccessToken token = Process::Current().registry().Token();
    const DWORD allowed = IsAdministrator(token) ? mapping.all : mapping.plain_user;
    DWORD wanted =
        desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (desired & GENERIC_READ) wanted |= mapping.read;
    if (desired & GENERIC_WRITE) wanted |= mapping.write;
    if (desired & GENERIC_EXECUTE) wanted |= mapping.execute;
    if (desired & GENERIC_ALL) wanted |= mapping.all;
    if (desired & MAXIMUM_ALLOWED) wanted |= allowed;
    if ((wanted & ~allowed) != 0) return ERROR_ACCESS_DENIED;
    *granted = wanted;
    return ERROR_SUCCESS;
}

// Service handles are the process's handle values (multiples of four) plus two: the objects close
// with the process, and CloseHandle, which knows only the plain values, refuses them as the
// platform's does.
constexpr std::uintptr_t kScHandleMark = 2;

SC_HANDLE ToScHandle(HANDLE handle) {
    return reinterpret_cast<SC_HANDLE>(qvx::HandleValue(handle) + kScHandleMark);
}

// The process's handle behind a service handle; nullptr for anything else.
HANDLE FromScHandle(SC_HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value & 3) != kScHandleMark) return nullptr;
    return qvx::ToHandle(value - kScHandleMark);
}

template <class T>
std::shared_ptr<T> Lookup(SC_HANDLE handle) {
    const HANDLE plain = FromScHandle(handle);
    if (plain == nullptr) return nullptr;
    return Process::Current().Object<T>(plain);
}

SC_HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return nullptr;
}

bool IsLocalMachine(const char* machine) {
    if (machine == nullptr) return true;
    const std::string_view name(machine);
    return name.empty() || name == "." || name == "\\\\.";
}

DWORD CheckName(const char* name, bool may_be_null) {
    if (name == nullptr) return may_be_null ? ERROR_SUCCESS : ERROR_INVALID_NAME;
    const std::string_view text(name);
    if ((text.empty() && !may_be_null) || text.size() > kMaxServiceNameChars)
        return ERROR_INVALID_NAME;
    return ERROR_SUCCESS;
}

DWORD CheckServiceName(const char* name) {
    if (const DWORD error = CheckName(name, false)) return error;
    const std::string_view text(name);
    return text.find_first_of("/\\") != std::string_view::npos ? ERROR_INVALID_NAME : ERROR_SUCCESS;
}

// A display name (or, for a service without one, its name) may name one service only.
DWORD CheckDisplayName(qvx::reg::Session& session, std::string_view name,
                       std::string_view display_name) {
    std::vector<NamedService> all;
    if (const DWORD error = services::ListServices(session, &all)) return error;
    // Display names are ANSI text as written; service names are kept in UTF-8.
    const std::string own_display =
        display_name.empty() ? std::string(name) : qvx::AnsiToUtf8(display_name);
    for (const NamedService& other : all) {
        if (services::SameName(other.name, name)) continue;
        const std::string other_display = other.config.display_name.empty()
                                              ? other.name
                                              : qvx::AnsiToUtf8(other.config.display_name);
        if (services::SameName(other_display, own_display) ||
            services::SameName(other.name, own_display) ||
            services::SameName(other_display, name)) {
            return ERROR_DUPLICATE_SERVICE_NAME;
        }
    }
    return ERROR_SUCCESS;
}

SERVICE_STATUS StatusOf(qvx::reg::Store& store, std::string_view name, DWORD type) {
    const bool running = services::IsRunning(store, name);
    SERVICE_STATUS status{};
    status.dwServiceType = type;
    status.dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
    status.dwControlsAccepted = running ? SERVICE_ACCEPT_STOP : 0;
    return status;
}

std::string Ansi(const std::string& utf8) {
    return qvx::Utf8ToAnsi(utf8);
}

// Strings placed downward from the end of the caller's buffer, as the platform packs them after
// the records.
class StringArea {
  public:
    StringArea(void* buffer, DWORD size) : base_(static_cast<char*>(buffer)), end_(size) {}
    // `terminators` is 2 for a list of strings.
    char* Put(std::string_view text, DWORD terminators = 1) {
        end_ -= static_cast<DWORD>(text.size()) + terminators;
        char* at = base_ + end_;
        std::memcpy(at, text.data(), text.size());
        std::memset(at + text.size(), 0, terminators);
        return at;
    }

  private:
    char* base_;
    DWORD end_;
};

// One service of an enumeration: its ANSI names and its status, and the bytes its record and
// strings take in the caller's buffer.
struct EnumEntry {
    std::string name, display;
    SERVICE_STATUS status;
    std::size_t Size() const {
        return sizeof(ENUM_SERVICE_STATUS) + name.size() + 1 + display.size() + 1;
    }
};

// The services of the types and states asked for, by name.
DWORD ChooseServices(qvx::reg::Store& store, DWORD type, DWORD state,
                     std::vector<EnumEntry>* chosen) {
    qvx::reg::Session session(store, qvx::reg::LocalSystemToken());
    std::vector<NamedService> all;
    if (const DWORD error = services::ListServices(session, &all)) return error;
    for (const NamedService& service : all) {
        if ((service.config.type & type) == 0) continue;
        const SERVICE_STATUS status = StatusOf(store, service.name, service.config.type);
        const DWORD state_bit =
            status.dwCurrentState == SERVICE_STOPPED ? SERVICE_INACTIVE : SERVICE_ACTIVE;
        if ((state & state_bit) == 0) continue;
        const std::string name = Ansi(service.name);
        const std::string& display = service.config.display_name;
        chosen->push_back({name, display.empty() ? name : display, status});
    }
    return ERROR_SUCCESS;
}

// What creation and change both check: a configuration the platform takes, with an image, and a
// group when a tag is asked for.
DWORD CheckRequest(const ServiceConfig& config, const DWORD* tag_id) {
    if (services::CheckConfig(config) != ERROR_SUCCESS || config.image_path.empty() ||
        (tag_id != nullptr && config.group.empty())) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// Writes a new or changed service after checking its display name, with a new tag when asked.
DWORD StoreEntry(qvx::reg::Session& session, const std::string& name, ServiceConfig config,
                 DWORD* tag_id) {
    if (const DWORD error = CheckDisplayName(session, name, config.display_name)) return error;
    if (tag_id != nullptr) {
        DWORD tag = 0;
        if (const DWORD error = services::NextFreeTag(session, config.group, name, &tag))
            return error;
        config.tag = tag;
        *tag_id = tag;
    }
    return services::WriteService(session, name, config);
}

DWORD CreateEntry(qvx::reg::Session& session, const std::string& name, const ServiceConfig& config,
                  DWORD* tag_id) {
    ServiceConfig existing;
    if (services::ReadService(session, name, &existing) == ERROR_SUCCESS)
        return existing.marked_for_delete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    return StoreEntry(session, name, config, tag_id);
}

// The fields a change names; SERVICE_NO_CHANGE and NULL keep a field.
struct ConfigChange {
    DWORD type, start, error_control;
    const char* image_path;
    const char* group;
    const char* object_name;
    const char* display_name;
};

void Apply(const ConfigChange& change, ServiceConfig* config) {
    if (change.type != SERVICE_NO_CHANGE) config->type = change.type;
    if (change.start != SERVICE_NO_CHANGE) config->start = change.start;
    if (change.error_control != SERVICE_NO_CHANGE) config->error_control = change.error_control;
    if (change.image_path != nullptr) config->image_path = change.image_path;
    if (change.group != nullptr) config->group = change.group;
    if (change.object_name != nullptr) config->object_name = change.object_name;
    if (change.display_name != nullptr) config->display_name = change.display_name;
}

DWORD ChangeEntry(qvx::reg::Session& session, const std::string& name, const ConfigChange& change,
                  DWORD* tag_id) {
    ServiceConfig config;
    if (const DWORD error = services::ReadService(session, name, &config)) return error;
    if (config.marked_for_delete) return ERROR_SERVICE_MARKED_FOR_DELETE;
    Apply(change, &config);
    if (const DWORD error = CheckRequest(config, tag_id)) return error;
    return StoreEntry(session, name, config, tag_id);
}

}  // namespace

SC_HANDLE OpenSCManager(const char* machine_name, const char* database_name, DWORD desired_access) {
    Process& process = Process::Current();
    if (!IsNtFlavour(process.flavour())) return FailHandle(ERROR_CALL_NOT_IMPLEMENTED);
    if (!IsLocalMachine(machine_name)) return FailHandle(RPC_S_SERVER_UNAVAILABLE);
    if (database_name != nullptr && !services::SameName(database_name, SERVICES_ACTIVE_DATABASE))
        return FailHandle(ERROR_DATABASE_DOES_NOT_EXIST);
    DWORD granted = 0;
    if (const DWORD error =
            CheckAccess(desired_access | SC_MANAGER_CONNECT, kManagerRights, &granted)) {
        return FailHandle(error);
    }
    return ToScHandle(
        process.AddHandle(std::make_shared<ScManagerObject>(process.store(), granted)));
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* service_name, const char* display_name,
                        DWORD desired_access, DWORD service_type, DWORD start_type,
                        DWORD error_control, const char* binary_path_name,
                        const char* load_order_group, DWORD* tag_id, const char* /*dependencies*/,
                        const char* service_start_name, const char* /*password*/) {
    const auto owner = Lookup<ScManagerObject>(manager);
    if (owner == nullptr) return FailHandle(ERROR_INVALID_HANDLE);
    if ((owner->granted & SC_MANAGER_CREATE_SERVICE) == 0) return FailHandle(ERROR_ACCESS_DENIED);
    if (const DWORD error = CheckServiceName(service_name)) return FailHandle(error);
    if (const DWORD error = CheckName(display_name, true)) return FailHandle(error);
    ServiceConfig config;
    config.type = service_type;
    config.start = start_type;
    config.error_control = error_control;
    config.image_path = binary_path_name != nullptr ? binary_path_name : "";
    config.group = load_order_group != nullptr ? load_order_group : "";
    config.display_name = display_name != nullptr ? display_name : "";
    const bool process_service = (service_type & SERVICE_WIN32) != 0;
    if (service_start_name != nullptr) {
        config.object_name = service_start_name;
    } else if (process_service) {
        config.object_name = "LocalSystem";
    }
    if (const DWORD error = CheckRequest(config, tag_id)) return FailHandle(error);
    DWORD granted = 0;
    if (const DWORD error = CheckAccess(desired_access, kServiceRights, &granted))
        return FailHandle(error);
    const std::string name = qvx::AnsiToUtf8(service_name);
    qvx::reg::Session session(owner->store, qvx::reg::LocalSystemToken());
    const DWORD error =
        session.Transact([&] { return CreateEntry(session, name, config, tag_id); });
    if (error != ERROR_SUCCESS) return FailHandle(error);
    return ToScHandle(
        Process::Current().AddHandle(std::make_shared<ServiceObject>(owner->store, name, granted)));
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* service_name, DWORD desired_access) {
    const auto owner = Lookup<ScManagerObject>(manager);
    if (owner == nullptr) return FailHandle(ERROR_INVALID_HANDLE);
    if (const DWORD error = CheckName(service_name, false)) return FailHandle(error);
    const std::string name = qvx::AnsiToUtf8(service_name);
    DWORD granted = 0;
    if (const DWORD error = CheckAccess(desired_access, kServiceRights, &granted))
        return FailHandle(error);
    auto object = std::make_shared<ServiceObject>(owner->store, name, granted);
    qvx::reg::Session session(owner->store, qvx::reg::LocalSystemToken());
    ServiceConfig config;
    if (const DWORD error = services::ReadService(session, name, &config)) return FailHandle(error);
    return ToScHandle(Process::Current().AddHandle(std::move(object)));
}

BOOL ChangeServiceConfig(SC_HANDLE service, DWORD service_type, DWORD start_type,
                         DWORD error_control, const char* binary_path_name,
                         const char* load_order_group, DWORD* tag_id, const char* /*dependencies*/,
                         const char* service_start_name, const char* /*password*/,
                         const char* display_name) {
    const auto target = Lookup<ServiceObject>(service);
    if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((target->granted & SERVICE_CHANGE_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (const DWORD error = CheckName(display_name, true)) return Fail(error);
    const ConfigChange change{service_type,     start_type,         error_control, binary_path_name,
                              load_order_group, service_start_name, display_name};
    qvx::reg::Session session(target->store, qvx::reg::LocalSystemToken());
    const DWORD error =
        session.Transact([&] { return ChangeEntry(session, target->name, change, tag_id); });
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    const auto target = Lookup<ServiceObject>(service);
    if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD needed = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                         : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                                  : 0;
    if (needed != 0 && (target->granted & needed) == 0) return Fail(ERROR_ACCESS_DENIED);
    qvx::reg::Session session(target->store, qvx::reg::LocalSystemToken());
    ServiceConfig config;
    if (const DWORD error = services::ReadService(session, target->name, &config))
        return Fail(error);
    *status = StatusOf(target->store, target->name, config.type);
    if (status->dwCurrentState != SERVICE_RUNNING) return Fail(ERROR_SERVICE_NOT_ACTIVE);
    if (control == SERVICE_CONTROL_INTERROGATE) return TRUE;
    if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
    if (const DWORD error = services::Stop(target->store, target->name)) return Fail(error);
    *status = StatusOf(target->store, target->name, config.type);
    return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
    const auto target = Lookup<ServiceObject>(service);
    if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((target->granted & DELETE) == 0) return Fail(ERROR_ACCESS_DENIED);
    qvx::reg::Session session(target->store, qvx::reg::LocalSystemToken());
    const DWORD error = session.Transact([&]() -> DWORD {
        ServiceConfig config;
        if (const DWORD failed = services::ReadService(session, target->name, &config))
            return failed;
        if (config.marked_for_delete) return ERROR_SERVICE_MARKED_FOR_DELETE;
        return services::MarkForDelete(session, target->name);
    });
    if (error != ERROR_SUCCESS) return Fail(error);
    services::DeletedHere(target->store, target->name);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    const auto target = Lookup<ServiceObject>(service);
    if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((target->granted & SERVICE_QUERY_STATUS) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    qvx::reg::Session session(target->store, qvx::reg::LocalSystemToken());
    ServiceConfig config;
    if (const DWORD error = services::ReadService(session, target->name, &config))
        return Fail(error);
    *status = StatusOf(target->store, target->name, config.type);
    return TRUE;
}

BOOL QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config, DWORD buffer_size,
                        DWORD* bytes_needed) {
    const auto target = Lookup<ServiceObject>(service);
    if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((target->granted & SERVICE_QUERY_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (bytes_needed == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    qvx::reg::Session session(target->store, qvx::reg::LocalSystemToken());
    ServiceConfig read;
    if (const DWORD error = services::ReadService(session, target->name, &read)) return Fail(error);
    const std::string display = read.display_name.empty() ? Ansi(target->name) : read.display_name;
    const DWORD needed = static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIG) + read.image_path.size() +
                                            1 + read.group.size() + 1 + 2 +
                                            read.object_name.size() + 1 + display.size() + 1);
    *bytes_needed = needed;
    if (config == nullptr || buffer_size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    StringArea strings(config, needed);
    config->dwServiceType = read.type;
    config->dwStartType = read.start;
    config->dwErrorControl = read.error_control;
    config->dwTagId = read.tag.value_or(0);
    config->lpBinaryPathName = strings.Put(read.image_path);
    config->lpLoadOrderGroup = strings.Put(read.group);
    config->lpDependencies = strings.Put("", 2);
    config->lpServiceStartName = strings.Put(read.object_name);
    config->lpDisplayName = strings.Put(display);
    return TRUE;
}

BOOL EnumServicesStatus(SC_HANDLE manager, DWORD service_type, DWORD service_state,
                        ENUM_SERVICE_STATUS* services_out, DWORD buffer_size, DWORD* bytes_needed,
                        DWORD* services_returned, DWORD* resume_handle) {
    const auto owner = Lookup<ScManagerObject>(manager);
    if (owner == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((owner->granted & SC_MANAGER_ENUMERATE_SERVICE) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (service_type == 0 || (service_type & ~(SERVICE_DRIVER | SERVICE_WIN32)) != 0 ||
        service_state == 0 || service_state > SERVICE_STATE_ALL || bytes_needed == nullptr ||
        services_returned == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::vector<EnumEntry> chosen;
    if (const DWORD error = ChooseServices(owner->store, service_type, service_state, &chosen))
        return Fail(error);
    const std::size_t first = resume_handle != nullptr ? *resume_handle : 0;
    std::size_t fitted = first, used = 0;
    for (; fitted < chosen.size(); ++fitted) {
        const std::size_t size = chosen[fitted].Size();
        if (services_out == nullptr || used + size > buffer_size) break;
        used += size;
    }
    StringArea strings(services_out, static_cast<DWORD>(used));
    for (std::size_t i = first; i < fitted; ++i) {
        ENUM_SERVICE_STATUS& record = services_out[i - first];
        record.lpServiceName = strings.Put(chosen[i].name);
        record.lpDisplayName = strings.Put(chosen[i].display);
        record.ServiceStatus = chosen[i].status;
    }
    *services_returned = static_cast<DWORD>(fitted - first);
    std::size_t rest = 0;
    for (std::size_t i = fitted; i < chosen.size(); ++i)
        rest += chosen[i].Size();
    *bytes_needed = static_cast<DWORD>(rest);
    if (resume_handle != nullptr) *resume_handle = fitted < chosen.size() ? DWORD(fitted) : 0;
    return fitted < chosen.size() ? Fail(ERROR_MORE_DATA) : TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (Lookup<ScManagerObject>(handle) == nullptr && Lookup<ServiceObject>(handle) == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    Process::Current().RemoveHandle(FromScHandle(handle));
    return TRUE;
}

}  // namespace win
