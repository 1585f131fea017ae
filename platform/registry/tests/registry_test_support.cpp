// Helpers for the store's tests.
#include "platform/registry/tests/registry_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

namespace qvx::reg::testing {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so it is given the string's own writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "qvx-reg-test-XXXXXX").string();
    // On failure the test is only marked failed, and path_ keeps the unreplaced pattern.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
    std::filesystem::remove_all(path_, ignored);
}

// The old value is saved before each change. A name set twice is saved twice, and the destructor
// walks the list backwards, so the first saved value, the one from before the test, is restored
// last and wins.
void ScopedEnvironment::Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
}

// EXPECT rather than ASSERT lets a failed open return a null store, so callers check it before
// use; FileStore below does the same.
std::unique_ptr<Store> MemoryStore() {
    std::unique_ptr<Store> store;
    EXPECT_EQ(Store::OpenInMemory(&store), ERROR_SUCCESS);
    return store;
}

std::unique_ptr<Store> FileStore(const std::filesystem::path& file) {
    std::unique_ptr<Store> store;
    std::string message;
    EXPECT_EQ(Store::Open(file, &store, &message), ERROR_SUCCESS) << message;
    return store;
}

AccessToken UserToken(std::uint32_t uid) {
    return TokenForUnixUser(uid);
}
AccessToken SystemToken() {
    return LocalSystemToken();
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Little-endian, lowest byte first: 0x01020304 gives 04 03 02 01.
std::vector<std::uint8_t> DwordBytes(DWORD value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Reads two characters as one hex byte and skips spaces between pairs. For "0a ff", i=0 reads 0a
// and steps to 2, the space is skipped, and i=3 reads ff. A lone last character is dropped because
// the loop needs i+1 < size, and std::stoi throws on a pair that is not hex.
std::vector<std::uint8_t> Hex(std::string_view pairs) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        if (pairs[i] == ' ') continue;
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(pairs.substr(i, 2)), nullptr, 16)));
        ++i;
    }
    return bytes;
}

namespace {

// Writes the key's line, then its values in ValueAt order with their data as hex, then recurses
// into each subkey. It collects the subkey names first and then looks each one up with FindChild,
// extending the path with a backslash.
void DumpKey(KeyTree& tree, KeyId id, const std::string& path, std::string* out) {
    KeyRecord record;
    tree.Lookup(id, &record);
    *out += "[" + path + "]" + (record.fixed ? " fixed " : " ") + EncodeSecurity(record.security) +
            "\n";
    std::string name;
    RegValue value;
    for (DWORD i = 0; tree.ValueAt(id, i, &name, &value) == ERROR_SUCCESS; ++i) {
        *out += "  \"" + name + "\" type " + std::to_string(value.type) + ":";
        for (const std::uint8_t byte : value.data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            *out += hex;
        }
        *out += "\n";
    }
    std::vector<std::string> children;
    for (DWORD i = 0; tree.SubKeyAt(id, i, &name) == ERROR_SUCCESS; ++i)
        children.push_back(name);
    for (const std::string& child : children) {
        KeyId child_id = 0;
        tree.FindChild(id, child, &child_id);
        DumpKey(tree, child_id, path + "\\" + child, out);
    }
}

}  // namespace

// Both roots are walked inside a single call to Read, machine first and then users.
std::string DumpStore(Store& store) {
    std::string out;
    store.Read([&](KeyTree& tree) -> DWORD {
        DumpKey(tree, store.Roots().machine, "HKEY_LOCAL_MACHINE", &out);
        DumpKey(tree, store.Roots().users, "HKEY_USERS", &out);
        return ERROR_SUCCESS;
    });
    return out;
}

}  // namespace qvx::reg::testing
