// The service manager's database in the store: reading and writing one service's key, listing
// the services, and choosing tags. Every call acts through the session it is given (the
// manager's, as the system account). Names are UTF-8, as the store's; the strings of a
// configuration are ANSI bytes, as the store keeps string data.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/session.h"
#include "platform/win32/win_types.h"

namespace win::services {

struct ServiceConfig {
    DWORD type = 0;
    DWORD start = 0;
    DWORD error_control = 0;
    std::string image_path;          // ImagePath, REG_EXPAND_SZ
    std::string group;               // Group, REG_SZ; empty: none
    std::optional<DWORD> tag;        // Tag, REG_DWORD
    std::string display_name;        // DisplayName, REG_SZ; empty: none
    std::string object_name;         // ObjectName, REG_SZ; empty: none
    bool marked_for_delete = false;  // DeleteFlag, REG_DWORD 1
};

struct NamedService {
    std::string name;  // the key's name
    ServiceConfig config;
};

// "SYSTEM\CurrentControlSet\Services\<name>".
std::string ServiceKeyPath(std::string_view name);

// ERROR_SERVICE_DOES_NOT_EXIST when there is no key or it has no Type value (a key without one
// is no service, as the host's Parameters keys before installation).
DWORD ReadService(qvx::reg::Session& session, std::string_view name, ServiceConfig* config);
// Writes every value of `config`, creating the key; a value that is empty (group, display and
// object name) or absent (tag) is deleted.
DWORD WriteService(qvx::reg::Session& session, std::string_view name, const ServiceConfig& config);
DWORD MarkForDelete(qvx::reg::Session& session, std::string_view name);
DWORD RemoveService(qvx::reg::Session& session, std::string_view name);

// Every service, by name without regard to case.
DWORD ListServices(qvx::reg::Session& session, std::vector<NamedService>* services);

// The lowest tag from 1 that no other service of `group` holds (groups compare without regard to
// case); `self` is left out, so that a service changing its tag may take a number again.
DWORD NextFreeTag(qvx::reg::Session& session, std::string_view group, std::string_view self,
                  DWORD* tag);

// ERROR_INVALID_PARAMETER for a type, start or error control the platform refuses, and for a
// boot or system start of anything but a driver.
DWORD CheckConfig(const ServiceConfig& config);

bool SameName(std::string_view a, std::string_view b);

}  // namespace win::services
