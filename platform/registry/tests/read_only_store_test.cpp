// A user who may read the store's file but not write it: the store opens read-only for them,
// reads work and writes are refused, whether or not its owner has it open at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/registry/caller_token.h"
#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::DwordBytes;

constexpr std::uint32_t kNobody = 65534;

// The child: becomes a user who may only read (nobody, when the test runs as root; the file and
// folder are read-only otherwise), then reads the value and tries to write. Exit 0 when all went
// as expected, else the number of the step that did not.
[[noreturn]] void ReadAsAnotherUser(const std::filesystem::path& file) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    std::unique_ptr<Store> store;
    std::string message;
    if (Store::Open(file, &store, &message) != ERROR_SUCCESS) {
        std::fprintf(stderr, "%s\n", message.c_str());
        _exit(3);
    }
    if (!store->ReadOnly()) _exit(4);
    Session session(*store, TokenForThisProcess(*store));
    HKEY key = nullptr;
    if (session.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_READ, &key)) _exit(5);
    RegValue value;
    if (session.QueryValue(key, "v", &value) != ERROR_SUCCESS) _exit(6);
    if (value != RegValue{REG_DWORD, DwordBytes(7)}) _exit(7);
    if (session.SetValue(HKEY_LOCAL_MACHINE, "w", REG_DWORD, DwordBytes(1)) !=
        ERROR_ACCESS_DENIED) {
        _exit(8);
    }
    _exit(0);
}

struct ReaderCase {
    const char* name;
    bool owner_has_it_open;  // its -wal and -shm files exist meanwhile
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

const ReaderCase kReaders[] = {
    {"store_closed", false},
    {"owner_has_it_open", true},
};

class ReadOnlyStoreTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReadOnlyStoreTest, AUserWhoMayOnlyReadTheFileCanQueryIt) {
    testing::TempDir dir;
    const auto file = dir.Path() / "store.db";
    {
        auto store = testing::FileStore(file);
        Session session(*store, LocalSystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(session.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_ALL_ACCESS, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(session.SetValue(key, "v", REG_DWORD, DwordBytes(7)), ERROR_SUCCESS);
    }
    // The owner shares the store by making it readable; a test not run as root has no other
    // user, so there the file and folder become read-only instead, once the owner has it open.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    std::unique_ptr<Store> owner;
    if (GetParam().owner_has_it_open) {
        owner = testing::FileStore(file);
        Session session(*owner, LocalSystemToken());
        ASSERT_EQ(session.SetValue(HKEY_LOCAL_MACHINE, "x", REG_DWORD, DwordBytes(1)),
                  ERROR_SUCCESS);
        ASSERT_TRUE(std::filesystem::exists(dir.Path() / "store.db-shm"));
    }
    if (!root) {
        ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    }
    ASSERT_EQ(chmod(dir.Path().c_str(), root ? 0755 : 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) ReadAsAnotherUser(file);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    owner.reset();
    chmod(dir.Path().c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyStoreTest, ::testing::ValuesIn(kReaders),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::reg
