// The registry calls: ANSI names in, the calling process's session of the store underneath.
#include "platform/win32/registry_api.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/base/strings.h"
#include "platform/registry/default_security.h"
#include "platform/registry/key_names.h"
#include "platform/win32/process.h"
#include "platform/win32/security_layout.h"

namespace win {
namespace {

using qvx::reg::SecurityDescriptor;
using qvx::reg::Session;

Session& Registry() {
    return Process::Current().registry();
}

bool NtFlavour() {
    return IsNtFlavour(Process::Current().flavour());
}

// A null name is the empty one: the key itself, or a key's default value.
std::string Utf8Name(const char* ansi) {
    return ansi == nullptr ? std::string() : qvx::AnsiToUtf8(ansi);
}

LONG Result(DWORD error) {
    return static_cast<LONG>(error);
}

// Copies an ANSI name with its terminator into a buffer of `*chars` characters; ERROR_MORE_DATA
// and the count left as it was when it does not fit, else the count becomes the name's length.
DWORD CopyName(const std::string& utf8, char* buffer, DWORD* chars) {
    const std::string ansi = qvx::Utf8ToAnsi(utf8);
    if (ansi.size() + 1 > *chars) return ERROR_MORE_DATA;
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    *chars = static_cast<DWORD>(ansi.size());
    return ERROR_SUCCESS;
}

// The path of the first `level` components of `path`, which SplitKeyPath cut into `components`.
std::string_view PathPrefix(std::string_view path, const std::vector<std::string_view>& components,
                            std::size_t level) {
    const std::string_view last = components[level - 1];
    return path.substr(0, static_cast<std::size_t>(last.data() + last.size() - path.data()));
}

// How many leading components of the path already exist below `key`.
DWORD ExistingDepth(Session& session, HKEY key, std::string_view path,
                    const std::vector<std::string_view>& components, std::size_t* depth) {
    for (*depth = 0; *depth < components.size(); ++*depth) {
        HKEY probe = nullptr;
        const DWORD found =
            session.OpenKey(key, PathPrefix(path, components, *depth + 1), 0, &probe);
        if (found == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (found != ERROR_SUCCESS) return found;
        session.CloseKey(probe);
    }
    return ERROR_SUCCESS;
}

// Creates the key as RegCreateKeyEx does and gives each key it made the caller's descriptor, in
// one change: a refusal on any of them leaves no key made. The creator owns every new key, and
// an owner holds WRITE_DAC, so the access list can always be written; an owner other than the
// one the key already has also needs WRITE_OWNER from the inherited entries.
DWORD CreateSecuredKey(Session& session, HKEY key, std::string_view path, REGSAM desired,
                       const SecurityDescriptor& sd, SECURITY_INFORMATION what, PHKEY result,
                       DWORD* disposition) {
    std::vector<std::string_view> components;
    if (const DWORD error = qvx::reg::SplitKeyPath(path, &components)) return error;
    if ((what & OWNER_SECURITY_INFORMATION) &&
        sd.owner == qvx::reg::DefaultOwner(session.Token())) {
        what &= ~OWNER_SECURITY_INFORMATION;
    }
    ACCESS_MASK rights = 0;
    if (what & OWNER_SECURITY_INFORMATION) rights |= WRITE_OWNER;
    if (what & DACL_SECURITY_INFORMATION) rights |= WRITE_DAC;
    HKEY created = nullptr;
    DWORD created_disposition = 0;
    const auto drop_created = [&] {
        if (created != nullptr) session.CloseKey(created);
        created = nullptr;
    };
    const DWORD error = session.Transact([&]() -> DWORD {
        drop_created();  // from an earlier run of this body that the store rolled back
        std::size_t existing = 0;
        if (const DWORD failed = ExistingDepth(session, key, path, components, &existing)) {
            return failed;
        }
        if (const DWORD failed =
                session.CreateKey(key, path, desired, &created, &created_disposition)) {
            return failed;
        }
        for (std::size_t level = existing + 1; rights != 0 && level <= components.size(); ++level) {
            HKEY writer = nullptr;
            DWORD failed =
                session.OpenKey(key, PathPrefix(path, components, level), rights, &writer);
            if (failed == ERROR_SUCCESS) {
                failed = session.SetKeySecurity(writer, what, sd);
                session.CloseKey(writer);
            }
            if (failed != ERROR_SUCCESS) {
                drop_created();
                return failed;
            }
        }
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) {
        drop_created();
        return error;
    }
    *result = created;
    if (disposition != nullptr) *disposition = created_disposition;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD /*options*/, REGSAM desired, PHKEY result) {
    return Result(Registry().OpenKey(key, Utf8Name(sub_key), desired, result));
}

LONG RegOpenKey(HKEY key, const char* sub_key, PHKEY result) {
    if (result == nullptr) return Result(ERROR_INVALID_PARAMETER);
    if (sub_key == nullptr || *sub_key == '\0') {
        *result = key;
        return Result(ERROR_SUCCESS);
    }
    return RegOpenKeyEx(key, sub_key, 0, MAXIMUM_ALLOWED, result);
}

LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD /*reserved*/, char* /*class_name*/,
                    DWORD /*options*/, REGSAM desired, const SECURITY_ATTRIBUTES* security,
                    PHKEY result, DWORD* disposition) {
    if (sub_key == nullptr) return Result(ERROR_BADKEY);
    if (result == nullptr) return Result(ERROR_INVALID_PARAMETER);
    Session& session = Registry();
    const std::string path = Utf8Name(sub_key);
    if (security == nullptr || security->lpSecurityDescriptor == nullptr || !NtFlavour()) {
        return Result(session.CreateKey(key, path, desired, result, disposition));
    }
    SecurityDescriptor sd;
    SECURITY_INFORMATION what = 0;
    if (const DWORD error = layout::ReadDescriptor(security->lpSecurityDescriptor, &sd, &what)) {
        return Result(error);
    }
    return Result(CreateSecuredKey(session, key, path, desired, sd, what, result, disposition));
}

LONG RegCreateKey(HKEY key, const char* sub_key, PHKEY result) {
    if (result == nullptr) return Result(ERROR_INVALID_PARAMETER);
    if (sub_key == nullptr || *sub_key == '\0') {
        *result = key;
        return Result(ERROR_SUCCESS);
    }
    return RegCreateKeyEx(key, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                          nullptr, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
    return Result(Registry().CloseKey(key));
}

LONG RegDeleteKey(HKEY key, const char* sub_key) {
    if (sub_key == nullptr || *sub_key == '\0') return Result(ERROR_BADKEY);
    const std::string path = Utf8Name(sub_key);
    if (!NtFlavour()) return Result(Registry().DeleteTree(key, path));
    return Result(Registry().DeleteKey(key, path));
}

LONG RegDeleteValue(HKEY key, const char* value_name) {
    return Result(Registry().DeleteValue(key, Utf8Name(value_name)));
}

LONG RegQueryValueEx(HKEY key, const char* value_name, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                     DWORD* size) {
    return Result(Registry().QueryValue(key, Utf8Name(value_name), type, data, size));
}

LONG RegSetValueEx(HKEY key, const char* value_name, DWORD /*reserved*/, DWORD type,
                   const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return Result(ERROR_NOACCESS);
    const std::span<const BYTE> bytes(data, data == nullptr ? 0 : size);
    return Result(Registry().SetValue(key, Utf8Name(value_name), type, bytes));
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD name_chars) {
    return RegEnumKeyEx(key, index, name, &name_chars, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_chars, DWORD* /*reserved*/,
                  char* class_name, DWORD* class_chars, FILETIME* /*last_write_time*/) {
    if (name == nullptr || name_chars == nullptr) return Result(ERROR_INVALID_PARAMETER);
    if (class_name != nullptr && class_chars == nullptr) return Result(ERROR_INVALID_PARAMETER);
    std::string found;
    if (const DWORD error = Registry().EnumKey(key, index, &found)) return Result(error);
    if (const DWORD error = CopyName(found, name, name_chars)) return Result(error);
    if (class_chars != nullptr) {
        if (class_name != nullptr && *class_chars > 0) *class_name = '\0';
        *class_chars = 0;
    }
    return Result(ERROR_SUCCESS);
}

// The name is written even when the data does not fit, so that the caller learns both.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_chars, DWORD* /*reserved*/,
                  DWORD* type, BYTE* data, DWORD* size) {
    if (name == nullptr || name_chars == nullptr) return Result(ERROR_INVALID_PARAMETER);
    if (data != nullptr && size == nullptr) return Result(ERROR_INVALID_PARAMETER);
    std::string found;
    qvx::reg::RegValue value;
    if (const DWORD error = Registry().EnumValue(key, index, &found, &value)) {
        return Result(error);
    }
    if (const DWORD error = CopyName(found, name, name_chars)) return Result(error);
    if (type != nullptr) *type = value.type;
    if (size == nullptr) return Result(ERROR_SUCCESS);
    const auto needed = static_cast<DWORD>(value.data.size());
    const bool fits = *size >= needed;
    *size = needed;
    if (data == nullptr) return Result(ERROR_SUCCESS);
    if (!fits) return Result(ERROR_MORE_DATA);
    if (needed != 0) std::memcpy(data, value.data.data(), needed);
    return Result(ERROR_SUCCESS);
}

LONG RegQueryInfoKey(HKEY key, char* class_name, DWORD* class_chars, DWORD* /*reserved*/,
                     DWORD* sub_keys, DWORD* max_sub_key_len, DWORD* max_class_len, DWORD* values,
                     DWORD* max_value_name_len, DWORD* max_value_len,
                     DWORD* security_descriptor_size, FILETIME* /*last_write_time*/) {
    if (class_name != nullptr && class_chars == nullptr) return Result(ERROR_INVALID_PARAMETER);
    Session& session = Registry();
    qvx::reg::KeyInfo info;
    if (const DWORD error = session.QueryInfoKey(key, &info)) return Result(error);
    if (class_chars != nullptr) {
        if (class_name != nullptr && *class_chars > 0) *class_name = '\0';
        *class_chars = 0;
    }
    if (sub_keys != nullptr) *sub_keys = info.sub_keys;
    if (max_sub_key_len != nullptr) *max_sub_key_len = info.max_sub_key_len;
    if (max_class_len != nullptr) *max_class_len = 0;
    if (values != nullptr) *values = info.values;
    if (max_value_name_len != nullptr) *max_value_name_len = info.max_value_name_len;
    if (max_value_len != nullptr) *max_value_len = info.max_value_len;
    if (security_descriptor_size != nullptr) {
        constexpr SECURITY_INFORMATION kParts =
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        SecurityDescriptor sd;
        *security_descriptor_size =
            session.GetKeySecurity(key, kParts, &sd) == ERROR_SUCCESS
                ? static_cast<DWORD>(layout::SelfRelativeBytes(sd, kParts).size())
                : 0;
    }
    return Result(ERROR_SUCCESS);
}

LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR sd, DWORD* size) {
    if (!NtFlavour()) return Result(ERROR_CALL_NOT_IMPLEMENTED);
    if (size == nullptr) return Result(ERROR_INVALID_PARAMETER);
    SecurityDescriptor security;
    if (const DWORD error = Registry().GetKeySecurity(key, what, &security)) return Result(error);
    const std::vector<BYTE> bytes = layout::SelfRelativeBytes(security, what);
    const bool fits = sd != nullptr && *size >= bytes.size();
    *size = static_cast<DWORD>(bytes.size());
    if (!fits) return Result(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(sd, bytes.data(), bytes.size());
    return Result(ERROR_SUCCESS);
}

LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR sd) {
    if (!NtFlavour()) return Result(ERROR_CALL_NOT_IMPLEMENTED);
    SecurityDescriptor security;
    SECURITY_INFORMATION present = 0;
    if (const DWORD error = layout::ReadDescriptor(sd, &security, &present)) return Result(error);
    if ((what & OWNER_SECURITY_INFORMATION) && !(present & OWNER_SECURITY_INFORMATION)) {
        return Result(ERROR_INVALID_SECURITY_DESCR);
    }
    return Result(Registry().SetKeySecurity(key, what, security));
}

}  // namespace win
