// The service keys of the store.
#include "platform/win32/service_database.h"

#include "platform/base/strings.h"

#include <algorithm>
#include <set>

#include "platform/base/byte_order.h"
#include "platform/registry/key_names.h"
#include "platform/win32/service_manager.h"

namespace win::services {
namespace {

using qvx::reg::RegValue;
using qvx::reg::Session;

// Closes a key handle of the session at the end of the scope.
class KeyHolder {
  public:
    explicit KeyHolder(Session& session) : session_(session) {}
    ~KeyHolder() {
        if (key_ != nullptr) session_.CloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

  private:
    Session& session_;
    HKEY key_ = nullptr;
};

std::optional<DWORD> ReadDword(Session& session, HKEY key, std::string_view name) {
    RegValue value;
    if (session.QueryValue(key, name, &value) != ERROR_SUCCESS) return std::nullopt;
    if (value.type != REG_DWORD || value.data.size() != 4) return std::nullopt;
    return qvx::LoadLe32(value.data.data());
}

// String data without its terminator(s); empty when missing or not a string.
std::string ReadText(Session& session, HKEY key, std::string_view name) {
    RegValue value;
    if (session.QueryValue(key, name, &value) != ERROR_SUCCESS) return {};
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return {};
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
}

DWORD SetDword(Session& session, HKEY key, std::string_view name, DWORD number) {
    std::uint8_t data[4];
    qvx::StoreLe32(data, number);
    return session.SetValue(key, name, REG_DWORD, data);
}

// A string value with its terminator; an empty text deletes the value.
DWORD SetText(Session& session, HKEY key, std::string_view name, DWORD type,
              std::string_view text) {
    if (text.empty()) {
        const DWORD error = session.DeleteValue(key, name);
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return session.SetValue(key, name, type, data);
}

DWORD SetTag(Session& session, HKEY key, std::optional<DWORD> tag) {
    if (tag) return SetDword(session, key, "Tag", *tag);
    const DWORD error = session.DeleteValue(key, "Tag");
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

bool ValidType(DWORD type) {
    const DWORD base = type & ~SERVICE_INTERACTIVE_PROCESS;
    const bool driver = base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER;
    const bool win32 = base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
    if (driver) return base == type;  // only a process may interact with the desktop
    return win32;
}

}  // namespace

std::string ServiceKeyPath(std::string_view name) {
    return std::string(kServicesKey) + "\\" + std::string(name);
}

bool SameName(std::string_view a, std::string_view b) {
    return qvx::reg::FoldName(a) == qvx::reg::FoldName(b);
}

DWORD ReadService(Session& session, std::string_view name, ServiceConfig* config) {
    if (name.empty() || name.find('\\') != std::string_view::npos)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    KeyHolder key(session);
    if (session.OpenKey(HKEY_LOCAL_MACHINE, ServiceKeyPath(name), KEY_QUERY_VALUE, key.out()) !=
        ERROR_SUCCESS) {
        return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    const std::optional<DWORD> type = ReadDword(session, key.get(), "Type");
    if (!type) return ERROR_SERVICE_DOES_NOT_EXIST;
    config->type = *type;
    config->start = ReadDword(session, key.get(), "Start").value_or(SERVICE_DISABLED);
    config->error_control =
        ReadDword(session, key.get(), "ErrorControl").value_or(SERVICE_ERROR_IGNORE);
    config->image_path = ReadText(session, key.get(), "ImagePath");
    config->group = ReadText(session, key.get(), "Group");
    config->tag = ReadDword(session, key.get(), "Tag");
    config->display_name = ReadText(session, key.get(), "DisplayName");
    config->object_name = ReadText(session, key.get(), "ObjectName");
    config->marked_for_delete = ReadDword(session, key.get(), "DeleteFlag").value_or(0) != 0;
    return ERROR_SUCCESS;
}

DWORD WriteService(Session& session, std::string_view name, const ServiceConfig& config) {
    KeyHolder key(session);
    DWORD error = session.CreateKey(HKEY_LOCAL_MACHINE, ServiceKeyPath(name),
                                    KEY_QUERY_VALUE | KEY_SET_VALUE, key.out(), nullptr);
    if (error == ERROR_SUCCESS) error = SetDword(session, key.get(), "Type", config.type);
    if (error == ERROR_SUCCESS) error = SetDword(session, key.get(), "Start", config.start);
    if (error == ERROR_SUCCESS)
        error = SetDword(session, key.get(), "ErrorControl", config.error_control);
    if (error == ERROR_SUCCESS)
        error = SetText(session, key.get(), "ImagePath", REG_EXPAND_SZ, config.image_path);
    if (error == ERROR_SUCCESS) error = SetText(session, key.get(), "Group", REG_SZ, config.group);
    if (error == ERROR_SUCCESS) error = SetTag(session, key.get(), config.tag);
    if (error == ERROR_SUCCESS)
        error = SetText(session, key.get(), "DisplayName", REG_SZ, config.display_name);
    if (error == ERROR_SUCCESS)
        error = SetText(session, key.get(), "ObjectName", REG_SZ, config.object_name);
    return error;
}

DWORD MarkForDelete(Session& session, std::string_view name) {
    KeyHolder key(session);
    const DWORD error =
        session.OpenKey(HKEY_LOCAL_MACHINE, ServiceKeyPath(name), KEY_SET_VALUE, key.out());
    if (error != ERROR_SUCCESS) return error;
    return SetDword(session, key.get(), "DeleteFlag", 1);
}

DWORD RemoveService(Session& session, std::string_view name) {
    return session.DeleteTree(HKEY_LOCAL_MACHINE, ServiceKeyPath(name));
}

DWORD ListServices(Session& session, std::vector<NamedService>* services) {
    services->clear();
    KeyHolder key(session);
    DWORD error =
        session.OpenKey(HKEY_LOCAL_MACHINE, kServicesKey, KEY_ENUMERATE_SUB_KEYS, key.out());
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        std::string name;
        error = session.EnumKey(key.get(), index, &name);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error != ERROR_SUCCESS) return error;
        names.push_back(std::move(name));
    }
    for (std::string& name : names) {
        NamedService service{std::move(name), {}};
        if (ReadService(session, service.name, &service.config) == ERROR_SUCCESS)
            services->push_back(std::move(service));
    }
    std::sort(services->begin(), services->end(), [](const NamedService& a, const NamedService& b) {
        return qvx::reg::FoldName(a.name) < qvx::reg::FoldName(b.name);
    });
    return ERROR_SUCCESS;
}

DWORD NextFreeTag(Session& session, std::string_view group, std::string_view self, DWORD* tag) {
    std::vector<NamedService> services;
    if (const DWORD error = ListServices(session, &services)) return error;
    std::set<DWORD> taken;
    for (const NamedService& service : services) {
        // Groups are ANSI text as the caller wrote them; names compare in UTF-8.
        if (service.config.tag &&
            SameName(qvx::AnsiToUtf8(service.config.group), qvx::AnsiToUtf8(group)) &&
            !SameName(service.name, self)) {
            taken.insert(*service.config.tag);
        }
    }
    DWORD next = 1;
    while (taken.count(next) != 0)
        ++next;
    *tag = next;
    return ERROR_SUCCESS;
}

DWORD CheckConfig(const ServiceConfig& config) {
    if (!ValidType(config.type) || config.start > SERVICE_DISABLED ||
        config.error_control > SERVICE_ERROR_CRITICAL) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool driver = (config.type & SERVICE_DRIVER) != 0;
    if (!driver && config.start < SERVICE_AUTO_START) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

}  // namespace win::services
