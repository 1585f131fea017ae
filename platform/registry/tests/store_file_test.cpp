// The store's file: where it lives, that it keeps what was written, and that a damaged,
// foreign or unreadable file is reported by name and never changed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/registry/state_dir.h"
#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::DwordBytes;
using testing::ScopedEnvironment;
using testing::TempDir;

// Binary mode keeps the bytes exact, so ExpectRefused can compare the file's contents before and
// after an open.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any old contents. The temporary stream flushes and closes at the end of the statement,
// so the bytes are on disk before the next line runs.
void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The two environment fields are passed to ScopedEnvironment::Set as they are; nullptr and "" are
// separate cases in the table.
struct StateDirCase {
    const char* name;
    const char* qvx_state_dir;
    const char* xdg_state_home;
    const char* expected;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const StateDirCase& c, std::ostream* os) {
    *os << c.name;
}

// Order the rows expect: a non-empty QVX_STATE_DIR is used as given. Otherwise an absolute
// XDG_STATE_HOME gets "qvx" appended ("/xdg" gives "/xdg/qvx"). Otherwise HOME gives
// "/home/tester/.local/state/qvx", and a relative XDG_STATE_HOME such as "xdg" falls through to
// that.
const StateDirCase kStateDirs[] = {
    {"named_folder_wins", "/srv/qvx", "/xdg", "/srv/qvx"},
    {"empty_name_is_unset", "", "/xdg", "/xdg/qvx"},
    {"xdg_state_home", nullptr, "/xdg", "/xdg/qvx"},
    {"relative_xdg_state_home_ignored", nullptr, "xdg", "/home/tester/.local/state/qvx"},
    {"home", nullptr, nullptr, "/home/tester/.local/state/qvx"},
};

class StateDirTest : public ::testing::TestWithParam<StateDirCase> {};

TEST_P(StateDirTest, FollowsTheEnvironment) {
    ScopedEnvironment env;
    // HOME is fixed so the fallback rows have a known expected path.
    env.Set("HOME", "/home/tester");
    env.Set("QVX_STATE_DIR", GetParam().qvx_state_dir);
    env.Set("XDG_STATE_HOME", GetParam().xdg_state_home);
    EXPECT_EQ(StateDirectory(), std::filesystem::path(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, StateDirTest, ::testing::ValuesIn(kStateDirs),
                         [](const auto& test) { return std::string(test.param.name); });

// The folder is two levels below a fresh temp folder, so OpenDefault has to create both levels.
// The mode is masked with 0777 to compare only the permission bits, which must be 0700.
TEST(StoreFileTest, DefaultStoreIsCreatedInTheStateFolder) {
    TempDir dir;
    const std::filesystem::path folder = dir.Path() / "deeper" / "state";
    ScopedEnvironment env;
    env.Set("QVX_STATE_DIR", folder.c_str());
    std::unique_ptr<Store> store;
    std::string message;
    ASSERT_EQ(Store::OpenDefault(&store, &message), ERROR_SUCCESS) << message;
    EXPECT_EQ(store->File(), (folder / "store.db").string());
    EXPECT_TRUE(std::filesystem::exists(folder / "store.db"));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(StoreFileTest, KeepsWhatWasWrittenAcrossOpens) {
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    {
        auto store = testing::FileStore(file);
        Session session(*store, testing::SystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(
            session.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(session.SetValue(key, "TSNumber", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);
    }
    auto store = testing::FileStore(file);
    Session session(*store, testing::SystemToken());
    HKEY key = nullptr;
    ASSERT_EQ(session.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", KEY_READ, &key), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(session.QueryValue(key, "TSNumber", &value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, DwordBytes(2));
}

// Opens `file`, expecting `error` and a message naming the file, and the file unchanged.
void ExpectRefused(const std::filesystem::path& file, DWORD error) {
    // The snapshot is taken before Open, so a refused open that writes anything at all fails the
    // last check.
    const std::string before = ReadFile(file);
    std::unique_ptr<Store> store;
    std::string message;
    EXPECT_EQ(Store::Open(file, &store, &message), error);
    EXPECT_EQ(store, nullptr);
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_TRUE(ReadFile(file) == before) << "the file was changed";
}

TEST(StoreFileTest, AFileThatIsNotADatabaseIsRefused) {
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    // Two 4096-byte runs of 'x' form a file with no database header.
    WriteFile(file, std::string(8192, 'x'));
    ExpectRefused(file, ERROR_BADDB);
}

TEST(StoreFileTest, ADamagedStoreIsRefused) {
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    {
        auto store = testing::FileStore(file);
        Session session(*store, testing::SystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(
            session.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Big", KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(
                session.SetValue(key, "Value" + std::to_string(i), REG_BINARY,
                                 std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(i))),
                ERROR_SUCCESS);
        }
    }
    std::string bytes = ReadFile(file);
    // The 200 values of 100 bytes make the file longer than four 4096-byte pages, so the scribble
    // over bytes 8192 to 8255 lands inside it.
    ASSERT_GT(bytes.size(), 4u * 4096);
    // Scribble over the third page, a b-tree page of one of the tables.
    for (std::size_t i = 2 * 4096; i < 2 * 4096 + 64; ++i)
        bytes[i] = '\xA5';
    WriteFile(file, bytes);
    ExpectRefused(file, ERROR_BADDB);
}

TEST(StoreFileTest, ADatabaseOfSomethingElseIsRefused) {
    TempDir dir;
    const auto file = dir.Path() / "other.db";
    sqlite3* db = nullptr;
    // A well-formed SQLite file that has only a table `t` is still ERROR_BADDB, so Open checks
    // what the database holds and not only its format.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ExpectRefused(file, ERROR_BADDB);
}

TEST(StoreFileTest, AnUnreadablePathIsReportedByName) {
    TempDir dir;
    std::unique_ptr<Store> store;
    std::string message;
    const auto folder = dir.Path() / "a-folder";
    std::filesystem::create_directory(folder);
    // Open does not create a missing parent folder, unlike OpenDefault: both a folder given as the
    // file and a file under "missing" give ERROR_CANTOPEN.
    EXPECT_EQ(Store::Open(folder, &store, &message), ERROR_CANTOPEN);
    EXPECT_NE(message.find(folder.string()), std::string::npos) << message;

    const auto nowhere = dir.Path() / "missing" / "store.db";
    EXPECT_EQ(Store::Open(nowhere, &store, &message), ERROR_CANTOPEN);
    EXPECT_NE(message.find(nowhere.string()), std::string::npos) << message;
}

// `mode` includes the S_IFDIR type bits as stat reports them. `owner_uid` is the folder's owner,
// and each check passes 1000 as the calling user.
struct FolderCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t owner_uid;
    bool is_private;
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

// For user 1000.
const FolderCase kFolders[] = {
    {"own_private", S_IFDIR | 0700, 1000, true},
    {"own_readable_by_all", S_IFDIR | 0755, 1000, true},
    {"another_users_readable", S_IFDIR | 0755, 0, true},
    {"group_writable", S_IFDIR | 0770, 1000, false},
    {"world_writable", S_IFDIR | 0777, 1000, false},
    {"only_others_may_write", S_IFDIR | 0702, 1000, false},
    {"own_sticky_world_writable", S_IFDIR | 01777, 1000, true},
    {"another_users_sticky_world_writable", S_IFDIR | 01777, 0, false},
    {"another_users_sticky_group_writable", S_IFDIR | 01770, 1001, false},
};

class StateFolderTest : public ::testing::TestWithParam<FolderCase> {};

// StateFolderIsPrivate is called with values only, so no folder is made.
TEST_P(StateFolderTest, OnlyAFolderNoOneElseMayWriteIsPrivate) {
    EXPECT_EQ(StateFolderIsPrivate(GetParam().mode, GetParam().owner_uid, 1000),
              GetParam().is_private);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateFolderTest, ::testing::ValuesIn(kFolders),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StoreFileTest, AStateFolderOthersMayWriteIsRefusedByName) {
    TempDir dir;
    ScopedEnvironment env;
    env.Set("QVX_STATE_DIR", dir.Path().c_str());
    // With mode 0777 OpenDefault must give the whole message, mode in octal included, and must not
    // create store.db. Adding the sticky bit to this folder, which the test user owns, makes the
    // next open succeed.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    std::unique_ptr<Store> store;
    std::string message;
    EXPECT_EQ(Store::OpenDefault(&store, &message), ERROR_CANTOPEN);
    EXPECT_EQ(message, "the state folder " + dir.Path().string() +
                           " can be written by other users (mode 0777), who could read or "
                           "replace the store; use a folder only you can write (chmod go-w), "
                           "or a sticky folder that is yours");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "store.db"));

    ASSERT_EQ(chmod(dir.Path().c_str(), 01777), 0);
    EXPECT_EQ(Store::OpenDefault(&store, &message), ERROR_SUCCESS) << message;
}

struct ExistingOnlyCase {
    const char* name;
    // `prepare` fills the empty temp folder. `opened` is relative to it, and "" means the temp
    // folder itself.
    void (*prepare)(const std::filesystem::path& folder);  // folder: made empty by the test
    const char* opened;                                    // folder given to OpenFolder
    DWORD error;
    const char* message;  // "{DIR}" is the folder given
};

void PrintTo(const ExistingOnlyCase& c, std::ostream* os) {
    *os << c.name;
}

// A missing folder, a folder with no store and a zero-byte store.db all give ERROR_FILE_NOT_FOUND
// with the same message. A plain file given as the folder gives ERROR_CANTOPEN instead.
const ExistingOnlyCase kExistingOnly[] = {
    {"missing_folder", [](const std::filesystem::path&) {}, "missing", ERROR_FILE_NOT_FOUND,
     "no configuration store in {DIR}"},
    {"folder_without_a_store", [](const std::filesystem::path&) {}, "", ERROR_FILE_NOT_FOUND,
     "no configuration store in {DIR}"},
    // A file another process has made but not yet written the store into.
    {"empty_store_file", [](const std::filesystem::path& f) { WriteFile(f / "store.db", ""); }, "",
     ERROR_FILE_NOT_FOUND, "no configuration store in {DIR}"},
    {"a_file_for_a_folder", [](const std::filesystem::path& f) { WriteFile(f / "plain", "x"); },
     "plain", ERROR_CANTOPEN, "the state folder {DIR} is not a folder"},
    {"store_there",
     [](const std::filesystem::path& f) { ASSERT_NE(testing::FileStore(f / "store.db"), nullptr); },
     "", ERROR_SUCCESS, ""},
};

class ExistingOnlyTest : public ::testing::TestWithParam<ExistingOnlyCase> {};

// Nothing is created or written: the folder's files and their sizes are as before.
TEST_P(ExistingOnlyTest, OpensAStoreThatIsThereAndCreatesNothing) {
    const ExistingOnlyCase& c = GetParam();
    TempDir dir;
    c.prepare(dir.Path());
    // Records every entry's name and size, so that a file created or written by a failed open
    // shows up.
    std::map<std::string, std::uintmax_t> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        before[entry.path().filename().string()] = std::filesystem::file_size(entry.path());
    const std::filesystem::path folder =
        std::string(c.opened).empty() ? dir.Path() : dir.Path() / c.opened;
    std::unique_ptr<Store> store;
    std::string message;
    EXPECT_EQ(Store::OpenFolder(folder, Creation::kExistingOnly, &store, &message), c.error);
    std::string expected = c.message;
    // Only the first "{DIR}" is replaced; each message in the table has at most one.
    if (const auto at = expected.find("{DIR}"); at != std::string::npos) {
        expected.replace(at, 5, folder.string());
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(store != nullptr, c.error == ERROR_SUCCESS);
    // Closes the store before the folder is listed again.
    store.reset();
    std::map<std::string, std::uintmax_t> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        after[entry.path().filename().string()] = std::filesystem::file_size(entry.path());
    // Only failing cases must leave the folder exactly as it was.
    if (c.error != ERROR_SUCCESS) {
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExistingOnlyTest, ::testing::ValuesIn(kExistingOnly),
                         [](const auto& test) { return std::string(test.param.name); });

// Sets the process's umask for one test and puts the old one back.
class ScopedUmask {
  public:
    // umask returns the previous mask, which the destructor puts back. Copying is deleted so the
    // old mask is restored exactly once.
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

std::uint32_t FileMode(const std::filesystem::path& file) {
    struct stat info {};
    // Keeps the setuid, setgid and sticky bits as well as the permissions. It returns 0xFFFFFFFF
    // when stat fails, so a missing file never matches an expected mode.
    return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFFFFF;
}

TEST(StoreFileTest, ANewStoreAndItsSideFilesAreReadableByTheirUserAlone) {
    // With umask 022 a plain create would give 0644, so 0600 shows the store sets the modes of its
    // files itself.
    const ScopedUmask mask(022);
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    auto store = testing::FileStore(file);
    Session session(*store, testing::SystemToken());
    // The write happens while the store is open, so the -wal and -shm files exist to be checked.
    ASSERT_EQ(session.SetValue(HKEY_LOCAL_MACHINE, "v", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    // The log and its index exist while the store is open.
    EXPECT_EQ(FileMode(file), 0600u);
    EXPECT_EQ(FileMode(dir.Path() / "store.db-wal"), 0600u);
    EXPECT_EQ(FileMode(dir.Path() / "store.db-shm"), 0600u);
}

}  // namespace
}  // namespace qvx::reg
