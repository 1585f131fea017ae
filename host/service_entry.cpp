// Writing the values QvxTch's service entry lacks.
#include "host/service_entry.h"

#include "engine/params/key_paths.h"
#include "platform/base/byte_order.h"
#include "platform/registry/session.h"

namespace qvx::host {
namespace {

struct EntryValue {
    std::string key;  // below HKEY_LOCAL_MACHINE
    const char* name;
    reg::RegValue value;
};

reg::RegValue Dword(std::uint32_t number) {
    reg::RegValue value{REG_DWORD, std::vector<std::uint8_t>(4)};
    StoreLe32(value.data.data(), number);
    return value;
}

// ANSI bytes with the terminator, as the store keeps string data.
reg::RegValue Text(std::string_view text, DWORD type = REG_SZ) {
    reg::RegValue value{type, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

// The service key as the installation creates it: a kernel driver of the "Pointer Port" group
// started by the system at its system-start phase, with normal error control.
std::vector<EntryValue> EntryValues() {
    const std::string service(engine::kNtServiceKey);
    const std::string base(engine::kNtBaseKey);
    return {
        {service, "Type", Dword(1)},
        {service, "Start", Dword(1)},
        {service, "ErrorControl", Dword(1)},
        {service, "ImagePath", Text("System32\\DRIVERS\\qvxtch.sys", REG_EXPAND_SZ)},
        {service, "Group", Text("Pointer Port")},
        {service, "DisplayName", Text("QvxTch")},
        {base, "TSNumber", Dword(1)},
        {base + "\\" + engine::SerialInstanceName(0), "PortName", Text("COM1")},
    };
}

// Sets the value only when it is missing, in one step against other writers.
DWORD SetIfAbsent(reg::Session& session, const EntryValue& entry, bool* wrote) {
    HKEY key = nullptr;
    DWORD error = session.CreateKey(HKEY_LOCAL_MACHINE, entry.key, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                    &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    *wrote = false;
    error = session.UpdateValue(key, entry.name, [&](std::optional<reg::RegValue>& current) {
        if (current) return false;
        current = entry.value;
        *wrote = true;
        return true;
    });
    session.CloseKey(key);
    return error;
}

}  // namespace

DWORD EnsureQvxTchServiceEntry(reg::Store& store, std::vector<std::string>* written) {
    reg::Session session(store, reg::LocalSystemToken());
    for (const EntryValue& entry : EntryValues()) {
        bool wrote = false;
        if (const DWORD error = SetIfAbsent(session, entry, &wrote)) return error;
        if (wrote && written != nullptr) {
            written->push_back("HKLM\\" + entry.key + "\\" + entry.name);
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace qvx::host
