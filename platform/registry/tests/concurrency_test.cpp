// Several processes on one store: increments made through UpdateValue by two processes at once
// all arrive, each process's own writes are all there, and processes that create a new store
// together all get it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::DwordBytes;

constexpr const char* kKeyPath = "SOFTWARE\\Shared";
constexpr DWORD kIncrementsPerProcess = 150;

DWORD AsDword(const RegValue& value) {
    DWORD number = 0;
    if (value.data.size() == 4) std::memcpy(&number, value.data.data(), 4);
    return number;
}

// The child: waits for the go byte, then adds 1 to "Total" and to its own "Mine<n>" value
// kIncrementsPerProcess times, each a read-modify-write in one transaction.
[[noreturn]] void IncrementLoop(const std::filesystem::path& file, int number, int go) {
    char byte = 0;
    if (read(go, &byte, 1) != 1) _exit(2);
    std::unique_ptr<Store> store;
    std::string message;
    if (Store::Open(file, &store, &message) != ERROR_SUCCESS) _exit(3);
    Session session(*store, LocalSystemToken());
    HKEY key = nullptr;
    if (session.CreateKey(HKEY_LOCAL_MACHINE, kKeyPath, KEY_ALL_ACCESS, &key, nullptr)) _exit(4);
    const auto increment = [](std::optional<RegValue>& value) {
        value = RegValue{REG_DWORD, DwordBytes((value ? AsDword(*value) : 0) + 1)};
        return true;
    };
    const std::string mine = "Mine" + std::to_string(number);
    for (DWORD i = 0; i < kIncrementsPerProcess; ++i) {
        if (session.UpdateValue(key, "Total", increment) != ERROR_SUCCESS) _exit(5);
        if (session.UpdateValue(key, mine, increment) != ERROR_SUCCESS) _exit(6);
    }
    _exit(0);
}

TEST(ConcurrencyTest, TwoProcessesIncrementingTheSameValueLoseNoUpdate) {
    testing::TempDir dir;
    const auto file = dir.Path() / "store.db";
    testing::FileStore(file);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int n = 0; n < 2; ++n) {
        children[n] = fork();
        ASSERT_GE(children[n], 0);
        if (children[n] == 0) {
            close(go[1]);
            IncrementLoop(file, n, go[0]);
        }
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "gg", 2), 2);  // both start together
    close(go[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    auto store = testing::FileStore(file);
    Session session(*store, LocalSystemToken());
    HKEY key = nullptr;
    ASSERT_EQ(session.OpenKey(HKEY_LOCAL_MACHINE, kKeyPath, KEY_READ, &key), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(session.QueryValue(key, "Total", &value), ERROR_SUCCESS);
    EXPECT_EQ(AsDword(value), 2 * kIncrementsPerProcess);
    for (const char* mine : {"Mine0", "Mine1"}) {
        ASSERT_EQ(session.QueryValue(key, mine, &value), ERROR_SUCCESS);
        EXPECT_EQ(AsDword(value), kIncrementsPerProcess) << mine;
    }
}

// The child: waits for the go byte, opens the store (which may not exist yet) and adds its own
// value "v<n>", as `qvx-reg add 'HKLM\Software\R' v<n> REG_DWORD 1` does.
[[noreturn]] void AddOwnValue(const std::filesystem::path& file, int number, int go) {
    char byte = 0;
    if (read(go, &byte, 1) != 1) _exit(2);
    std::unique_ptr<Store> store;
    std::string message;
    if (Store::Open(file, &store, &message) != ERROR_SUCCESS) {
        std::fprintf(stderr, "%s\n", message.c_str());
        _exit(3);
    }
    Session session(*store, LocalSystemToken());
    HKEY key = nullptr;
    if (session.CreateKey(HKEY_LOCAL_MACHINE, "Software\\R", KEY_SET_VALUE, &key, nullptr))
        _exit(4);
    const std::string name = "v" + std::to_string(number);
    if (session.SetValue(key, name, REG_DWORD, DwordBytes(1)) != ERROR_SUCCESS) _exit(5);
    _exit(0);
}

// Each round on a new folder; one lost add in a few rounds was the failure this guards against.
TEST(ConcurrencyTest, ProcessesCreatingANewStoreTogetherLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        testing::TempDir dir;
        const auto file = dir.Path() / "store.db";
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t children[kProcesses];
        for (int n = 0; n < kProcesses; ++n) {
            children[n] = fork();
            ASSERT_GE(children[n], 0);
            if (children[n] == 0) {
                close(go[1]);
                AddOwnValue(file, n, go[0]);
            }
        }
        close(go[0]);
        ASSERT_EQ(write(go[1], "gggg", kProcesses), kProcesses);  // all start together
        close(go[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
        }

        auto store = testing::FileStore(file);
        ASSERT_NE(store, nullptr);
        Session session(*store, LocalSystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(session.OpenKey(HKEY_LOCAL_MACHINE, "Software\\R", KEY_READ, &key),
                  ERROR_SUCCESS);
        std::vector<std::string> names;
        std::string name;
        for (DWORD i = 0; session.EnumValue(key, i, &name, nullptr) == ERROR_SUCCESS; ++i)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names, (std::vector<std::string>{"v0", "v1", "v2", "v3"})) << "round " << round;
    }
}

}  // namespace
}  // namespace qvx::reg
