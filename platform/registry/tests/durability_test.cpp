// A process killed in the middle of a write loop loses none of the writes it was told were
// committed, and the store opens cleanly afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::DwordBytes;

constexpr const char* kKeyPath = "SOFTWARE\\Durability";

// The child: opens the store itself and writes 1, 2, 3, ... from `first`, reporting each value
// on `ack` once SetValue has returned success. Runs until it is killed.
[[noreturn]] void WriteLoop(const std::filesystem::path& file, DWORD first, int ack) {
    std::unique_ptr<Store> store;
    std::string message;
    if (Store::Open(file, &store, &message) != ERROR_SUCCESS) _exit(2);
    Session session(*store, LocalSystemToken());
    HKEY key = nullptr;
    if (session.CreateKey(HKEY_LOCAL_MACHINE, kKeyPath, KEY_ALL_ACCESS, &key, nullptr)) _exit(3);
    for (DWORD value = first;; ++value) {
        if (session.SetValue(key, "Counter", REG_DWORD, DwordBytes(value)) != ERROR_SUCCESS) {
            _exit(4);
        }
        if (write(ack, &value, sizeof value) != sizeof value) _exit(5);
    }
}

DWORD StoredCounter(const std::filesystem::path& file) {
    auto store = testing::FileStore(file);
    if (!store) return 0;
    Session session(*store, LocalSystemToken());
    HKEY key = nullptr;
    RegValue value;
    if (session.OpenKey(HKEY_LOCAL_MACHINE, kKeyPath, KEY_READ, &key) != ERROR_SUCCESS ||
        session.QueryValue(key, "Counter", &value) != ERROR_SUCCESS || value.data.size() != 4) {
        return 0;
    }
    DWORD counter = 0;
    std::memcpy(&counter, value.data.data(), 4);
    return counter;
}

TEST(DurabilityTest, KillDuringAWriteLoopLosesNoAcknowledgedWrite) {
    testing::TempDir dir;
    const auto file = dir.Path() / "store.db";
    testing::FileStore(file);  // the tables exist before the first child starts
    DWORD last_acknowledged = 0;
    // Kill at a different point each round; each round goes on from what the store holds.
    for (const int acks_before_kill : {25, 61, 110}) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_ends[0]);
            WriteLoop(file, StoredCounter(file) + 1, pipe_ends[1]);
        }
        close(pipe_ends[1]);
        DWORD acknowledged = 0;
        for (int i = 0; i < acks_before_kill; ++i) {
            ASSERT_EQ(read(pipe_ends[0], &acknowledged, sizeof acknowledged),
                      static_cast<ssize_t>(sizeof acknowledged));
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        // Acknowledgements still in the pipe were sent before the kill.
        DWORD later = 0;
        while (read(pipe_ends[0], &later, sizeof later) == sizeof later)
            acknowledged = later;
        close(pipe_ends[0]);

        const DWORD stored = StoredCounter(file);
        // Every acknowledged write is there; at most the one in flight went further.
        EXPECT_GE(stored, acknowledged);
        EXPECT_LE(stored, acknowledged + 1);
        EXPECT_GT(acknowledged, last_acknowledged);
        last_acknowledged = acknowledged;
    }
}

}  // namespace
}  // namespace qvx::reg
