// Reading parameter values with ZwOpenKey and ZwQueryValueKey.
#include "drivers/qvxtch/kernel_parameter_source.h"

#include <cstring>
#include <vector>

#include "engine/params/key_paths.h"
#include "platform/base/strings.h"
#include "platform/nt/device_interface.h"
#include "platform/nt/irql.h"
#include "platform/nt/kernel_registry.h"

namespace qvxtch {

using namespace nt;

namespace {

constexpr std::u16string_view kMachineRoot = u"\\REGISTRY\\MACHINE\\";

std::u16string Wide(std::string_view ansi) {
    return qvx::Utf8ToUtf16(qvx::AnsiToUtf8(ansi));
}

// Gives the native registry prefix for each root. The current user's path comes from
// RtlFormatCurrentUserKeyPath, is copied with a trailing backslash and has its buffer freed. A
// failure there, or an unknown root, yields false.
bool KeyRoot(engine::RegistryRoot root, std::u16string* path) {
    switch (root) {
        case engine::RegistryRoot::LocalMachine:
            *path = std::u16string(kMachineRoot);
            return true;
        case engine::RegistryRoot::DefaultUser:
            *path = u"\\REGISTRY\\USER\\.DEFAULT\\";
            return true;
        case engine::RegistryRoot::CurrentUser: {
            UNICODE_STRING user{};
            if (!NT_SUCCESS(RtlFormatCurrentUserKeyPath(&user))) return false;
            *path = std::u16string(View(user)) + u"\\";
            RtlFreeUnicodeString(&user);
            return true;
        }
    }
    return false;
}

// For REG_SZ the text is cut at the first zero character, and an odd trailing byte is dropped. For
// example, DataLength 10 holding "COM3" and its terminator gives five characters, resized to four.
engine::StoredValue ToStoredValue(const KEY_VALUE_PARTIAL_INFORMATION* info) {
    engine::StoredValue value;
    value.type = info->Type;
    value.data.assign(info->Data, info->Data + info->DataLength);
    if (value.type == engine::kRegSz) {
        value.char_bytes = 2;  // the kernel's texts are UTF-16
        std::u16string text(info->DataLength / 2, u'\0');
        std::memcpy(text.data(), info->Data, text.size() * 2);
        text.resize(std::u16string_view(text.c_str()).size());  // up to the terminator
        value.text = qvx::Utf8ToAnsi(qvx::Utf16ToUtf8(text));
    }
    return value;
}

}  // namespace

engine::ReadResult KernelParameterSource::read(engine::RegistryRoot root, std::string_view key_path,
                                               std::string_view value_name) {
    // The Zw registry calls need passive level, so a read at any higher level returns nothing.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) return {engine::ReadStatus::NotAllowed, {}};
    std::u16string path;
    if (!KeyRoot(root, &path)) return {engine::ReadStatus::KeyMissing, {}};
    // The key path is appended after conversion from ANSI to UTF-16 via UTF-8.
    path += Wide(key_path);
    UNICODE_STRING key_name{};
    RtlInitUnicodeString(&key_name, path.c_str());
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    // Any failure to open the key, including a missing key, reports KeyMissing.
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) {
        return {engine::ReadStatus::KeyMissing, {}};
    }
    const std::u16string name = Wide(value_name);
    UNICODE_STRING counted{};
    RtlInitUnicodeString(&counted, name.c_str());
    // The first query uses 256 bytes. On overflow the buffer grows to the size reported and the
    // query runs once more; any failure after that reports ValueMissing.
    std::vector<std::uint8_t> buffer(256);
    ULONG needed = 0;
    NTSTATUS status = ZwQueryValueKey(key, &counted, KeyValuePartialInformation, buffer.data(),
                                      static_cast<ULONG>(buffer.size()), &needed);
    if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
        buffer.resize(needed);
        status = ZwQueryValueKey(key, &counted, KeyValuePartialInformation, buffer.data(),
                                 static_cast<ULONG>(buffer.size()), &needed);
    }
    // The key is closed before conversion, since the value's bytes are already in the buffer.
    ZwClose(key);
    if (!NT_SUCCESS(status)) return {engine::ReadStatus::ValueMissing, {}};
    return {engine::ReadStatus::Found,
            ToStoredValue(reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data()))};
}

// Strips a leading "\REGISTRY\MACHINE\" compared without regard to case, so
// "\Registry\Machine\SYSTEM\..." becomes "SYSTEM\..." before BaseKeyFromServiceKey. A path without
// that prefix is passed on whole.
std::string BaseKeyOfServiceKey(std::u16string_view registry_path) {
    std::string path = qvx::Utf8ToAnsi(qvx::Utf16ToUtf8(registry_path));
    const std::string root = "\\REGISTRY\\MACHINE\\";
    if (path.size() >= root.size() && qvx::EqualsNoCase(path.substr(0, root.size()), root)) {
        path.erase(0, root.size());
    }
    return engine::BaseKeyFromServiceKey(path);
}

}  // namespace qvxtch
