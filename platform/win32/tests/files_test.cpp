// Files on drive C: under the state folder: paths that must not leave the drive, names without
// regard to case, dispositions, share modes, the file pointer and the machine's directories.
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/sandbox_path.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class FilesTest : public ::testing::Test {
  protected:
    explicit FilesTest(Flavour flavour = Flavour::kWin2000)
        : machine_(testing::TestMachine::Storage::kStateFolder, flavour),
          process_(machine_.UserProcess(1000)),
          scope_(*process_) {
        GetFileAttributes("C:\\");  // makes the drive
    }

    fs::path Drive() const { return DriveFolder(machine_.state_dir()); }

    HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition) {
        return CreateFile(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    }

    BOOL Write(HANDLE file, std::string_view text) {
        DWORD written = 0;
        const BOOL ok =
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        EXPECT_EQ(written, ok ? text.size() : 0u);
        return ok;
    }

    testing::TestMachine machine_;
    std::unique_ptr<Process> process_;
    ProcessScope scope_;
};

// Nothing outside the drive can be named, read or created: the folder "outside" beside the drive
// holds one file and keeps exactly that.
TEST_F(FilesTest, PathsThatWouldLeaveTheDriveAreRefused) {
    const fs::path outside = machine_.state_dir() / "outside";
    fs::create_directory(outside);
    Put(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, Drive() / "link");
    fs::create_directory_symlink(outside, Drive() / "WINNT" / "Linked");
    fs::create_symlink(outside / "secret.txt", Drive() / "Secret.txt");
    const std::string linux_path = (outside / "made.txt").string();
    struct Case {
        const char* name;
        std::string path;
        DWORD disposition;
        DWORD error;
    };
    const Case cases[] = {
        {"dot dot above the root from the Windows directory", "..\\..\\outside\\made.txt",
         CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"dot dot above an absolute root", "C:\\..\\..\\outside\\made.txt", CREATE_ALWAYS,
         ERROR_ACCESS_DENIED},
        {"forward slashes climb no further", "C:/WINNT/../../outside/made.txt", CREATE_ALWAYS,
         ERROR_ACCESS_DENIED},
        // A Linux path is a path from the root of C:, where it names no folder.
        {"a Linux path into the outside folder", linux_path, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"a Linux system file", "/etc/passwd", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"a link to a folder outside", "C:\\link\\made.txt", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"the same link in other letters", "c:\\LINK\\made.txt", CREATE_ALWAYS,
         ERROR_ACCESS_DENIED},
        {"a linked folder deeper on the way", "C:\\WINNT\\Linked\\made.txt", CREATE_ALWAYS,
         ERROR_ACCESS_DENIED},
        {"a link to a file outside", "C:\\Secret.txt", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"another drive", "D:\\made.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"a server's share", "\\\\server\\share\\made.txt", CREATE_ALWAYS, ERROR_BAD_NETPATH},
        {"a device, not served by the file calls", "\\\\.\\QvxTch0", OPEN_EXISTING,
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(Open(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, c.disposition),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Listing(outside), std::set<std::string>{"secret.txt"});
        EXPECT_EQ(Contents(outside / "secret.txt"), "secret");
    }
    EXPECT_EQ(GetFileAttributes("C:\\link\\secret.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeleteFile("C:\\Secret.txt"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(process_->HandleCount(), 0u);
}

TEST_F(FilesTest, NamesMatchWithoutRegardToCaseAndNewNamesKeepTheirs) {
    const HANDLE log = Open("NoiseChk.log", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(log, "abc"));
    EXPECT_EQ(CloseHandle(log), TRUE);
    // The current directory is the Windows directory; the name was created as written.
    EXPECT_EQ(Contents(Drive() / "WINNT" / "NoiseChk.log"), "abc");

    const HANDLE again = Open("c:/winnt/NOISECHK.LOG", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    char text[8] = {};
    DWORD read = 0;
    EXPECT_EQ(ReadFile(again, text, sizeof text, &read, nullptr), TRUE);
    EXPECT_EQ(std::string(text, read), "abc");
    EXPECT_EQ(CloseHandle(again), TRUE);

    // An exact match wins over one that differs in case (and comes first in byte order).
    Put(Drive() / "a.txt", "lower");
    Put(Drive() / "A.txt", "upper");
    const HANDLE exact = Open("C:\\a.txt", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_EQ(ReadFile(exact, text, sizeof text, &read, nullptr), TRUE);
    EXPECT_EQ(std::string(text, read), "lower");
    EXPECT_EQ(CloseHandle(exact), TRUE);
    EXPECT_EQ(Listing(Drive() / "WINNT"),
              (std::set<std::string>{"INF", "NoiseChk.log", "System32"}));
}

TEST_F(FilesTest, DispositionsOnAnExistingAndAMissingFile) {
    fs::create_directory(Drive() / "Data");
    struct Case {
        const char* name;
        const char* path;  // "C:\Data\old.txt" holds "old" before each case, "new.txt" is missing
        DWORD disposition;
        DWORD error;        // the last error after the call
        const char* file;   // the file of "C:\Data" to look at afterwards
        const char* after;  // its text then, nullptr when it is not there
    };
    const Case cases[] = {
        {"create new, there", "C:\\Data\\old.txt", CREATE_NEW, ERROR_FILE_EXISTS, "old.txt", "old"},
        {"create new, missing", "C:\\Data\\new.txt", CREATE_NEW, ERROR_SUCCESS, "new.txt", ""},
        {"create always, there", "C:\\Data\\OLD.txt", CREATE_ALWAYS, ERROR_ALREADY_EXISTS,
         "old.txt", ""},
        {"create always, missing", "C:\\Data\\new.txt", CREATE_ALWAYS, ERROR_SUCCESS, "new.txt",
         ""},
        {"open existing, there", "C:\\Data\\old.txt", OPEN_EXISTING, ERROR_SUCCESS, "old.txt",
         "old"},
        {"open existing, missing", "C:\\Data\\new.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND,
         "new.txt", nullptr},
        {"open always, there", "C:\\Data\\old.txt", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, "old.txt",
         "old"},
        {"open always, missing", "C:\\Data\\new.txt", OPEN_ALWAYS, ERROR_SUCCESS, "new.txt", ""},
        {"truncate existing, there", "C:\\Data\\old.txt", TRUNCATE_EXISTING, ERROR_SUCCESS,
         "old.txt", ""},
        {"truncate existing, missing", "C:\\Data\\new.txt", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND,
         "new.txt", nullptr},
        {"a folder on the way is missing", "C:\\Nowhere\\new.txt", OPEN_ALWAYS,
         ERROR_PATH_NOT_FOUND, "new.txt", nullptr},
        {"a file on the way", "C:\\Data\\old.txt\\new.txt", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND,
         "old.txt", "old"},
        {"no such disposition", "C:\\Data\\new.txt", 0, ERROR_INVALID_PARAMETER, "new.txt",
         nullptr},
        {"a folder is no file", "C:\\Data", OPEN_EXISTING, ERROR_ACCESS_DENIED, "old.txt", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(Drive() / "Data" / "old.txt", "old");
        fs::remove(Drive() / "Data" / "new.txt");
        SetLastError(ERROR_INVALID_DATA);
        const HANDLE file = Open(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.error);
        const bool opened = c.error == ERROR_SUCCESS || c.error == ERROR_ALREADY_EXISTS;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, opened);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(CloseHandle(file), TRUE);
        }
        const fs::path looked_at = Drive() / "Data" / c.file;
        if (c.after == nullptr) {
            EXPECT_FALSE(fs::exists(looked_at));
        } else {
            EXPECT_EQ(Contents(looked_at), c.after);
        }
    }
    EXPECT_EQ(process_->HandleCount(), 0u);
}

// The log's way of adding to a file: open it for writing without truncation, shared, and write at
// its end.
TEST_F(FilesTest, AppendingKeepsTheTextThatWasThere) {
    Put(Drive() / "WINNT" / "NoiseChk.log", "one\n");
    const HANDLE log =
        Open("NoiseChk.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(SetFilePointer(log, 0, nullptr, FILE_END), 4u);
    EXPECT_TRUE(Write(log, "two\n"));
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(log, &high), 8u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(CloseHandle(log), TRUE);

    // Append access alone writes at the end wherever the pointer stands.
    const HANDLE appender = Open("NoiseChk.log", FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(appender, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetFilePointer(appender, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(Write(appender, "three\n"));
    EXPECT_EQ(CloseHandle(appender), TRUE);
    EXPECT_EQ(Contents(Drive() / "WINNT" / "NoiseChk.log"), "one\ntwo\nthree\n");
}

TEST_F(FilesTest, TheFilePointerMovesWithReadsAndSeeks) {
    const HANDLE file = Open("C:\\text.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(file, "hello world"));
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char text[16] = {};
    DWORD read = 99;
    EXPECT_EQ(ReadFile(file, text, 5, &read, nullptr), TRUE);
    EXPECT_EQ(std::string(text, read), "world");
    EXPECT_EQ(ReadFile(file, text, 5, &read, nullptr), TRUE);  // at the end: nothing, no error
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_CURRENT), 8u);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LONG high = 1;  // 4 GiB + 2 from the start
    EXPECT_EQ(SetFilePointer(file, 2, &high, FILE_BEGIN), 2u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(CloseHandle(file), TRUE);

    const HANDLE reader = Open("C:\\text.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(Write(reader, "x"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CloseHandle(reader), TRUE);
    EXPECT_EQ(ReadFile(reader, text, 1, &read, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, ShareModesHoldBetweenTheProcessesOfTheMachine) {
    auto other = machine_.UserProcess(1001);
    struct Case {
        const char* name;
        DWORD first_access, first_share;
        DWORD second_access, second_share;
        DWORD error;  // of the second open
    };
    const Case cases[] = {
        {"a second writer where the first shares only reading", GENERIC_WRITE, FILE_SHARE_READ,
         GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"two readers sharing reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ, ERROR_SUCCESS},
        {"a reader that will not share writing with a writer", GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ,
         ERROR_SHARING_VIOLATION},
        {"two writers sharing both, as the log is written", GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         ERROR_SUCCESS},
        {"an open for attributes only against one that shares nothing", GENERIC_READ, 0, 0, 0,
         ERROR_SUCCESS},
        {"a reader after an open for attributes only that shares nothing", 0, 0, GENERIC_READ,
         FILE_SHARE_READ, ERROR_SUCCESS},
    };
    Put(Drive() / "shared.txt", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE first = Open("C:\\shared.txt", c.first_access, c.first_share, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        {
            ProcessScope in_other(*other);
            SetLastError(ERROR_SUCCESS);
            const HANDLE second =
                Open("C:\\SHARED.TXT", c.second_access, c.second_share, OPEN_EXISTING);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(second == INVALID_HANDLE_VALUE, c.error != ERROR_SUCCESS);
            if (second != INVALID_HANDLE_VALUE) {
                EXPECT_EQ(CloseHandle(second), TRUE);
            }
        }
        EXPECT_EQ(CloseHandle(first), TRUE);
    }
    // A refused open truncates nothing.
    Put(Drive() / "shared.txt", "keep");
    const HANDLE holder = Open("C:\\shared.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_EQ(Open("C:\\shared.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Contents(Drive() / "shared.txt"), "keep");
    EXPECT_EQ(CloseHandle(holder), TRUE);
    // A closed handle no longer stands in the way.
    const HANDLE alone = Open("C:\\shared.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(alone, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteFile("C:\\shared.txt"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CloseHandle(alone), TRUE);
    EXPECT_EQ(DeleteFile("C:\\shared.txt"), TRUE);
    EXPECT_FALSE(fs::exists(Drive() / "shared.txt"));
}

// Another OS process's opens are seen through the locks they hold on the file, as this process's
// table does not hold them.
TEST_F(FilesTest, ShareModesHoldAgainstAnotherOsProcess) {
    Put(Drive() / "shared.txt", "keep");
    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A writer that shares only reading, held until the parent says.
        close(to_parent[0]);
        close(to_child[1]);
        const HANDLE held = Open("C:\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
        char byte = held != INVALID_HANDLE_VALUE ? 'y' : 'n';
        if (write(to_parent[1], &byte, 1) != 1 || read(to_child[0], &byte, 1) != 1) _exit(1);
        _exit(0);
    }
    close(to_parent[1]);
    close(to_child[0]);
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');

    EXPECT_EQ(
        Open("C:\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DeleteFile("C:\\shared.txt"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(MoveFile("C:\\shared.txt", "C:\\moved.txt"), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // A reader that will not share writing with the child's writer, and one that will.
    EXPECT_EQ(Open("C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    const HANDLE reader =
        Open("C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(reader), TRUE);
    EXPECT_EQ(Contents(Drive() / "shared.txt"), "keep");

    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    close(to_parent[0]);
    close(to_child[1]);
    // The child's open ended with it.
    EXPECT_EQ(DeleteFile("C:\\shared.txt"), TRUE);
}

TEST_F(FilesTest, AttributesDeletingMovingAndFolders) {
    const HANDLE locked = CreateFile("C:\\locked.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(locked), TRUE);
    Put(Drive() / "plain.txt", "p");
    EXPECT_EQ(GetFileAttributes("C:\\LOCKED.TXT"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributes("C:\\plain.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes("C:\\winnt\\system32"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Open("C:\\locked.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    struct Case {
        const char* name;
        BOOL (*call)();
        DWORD error;
    };
    const Case cases[] = {
        {"delete a missing file", [] { return DeleteFile("C:\\none.txt"); }, ERROR_FILE_NOT_FOUND},
        {"delete a read-only file", [] { return DeleteFile("C:\\locked.txt"); },
         ERROR_ACCESS_DENIED},
        {"delete a folder", [] { return DeleteFile("C:\\WINNT"); }, ERROR_ACCESS_DENIED},
        {"move onto an existing file", [] { return MoveFile("C:\\plain.txt", "C:\\locked.txt"); },
         ERROR_ALREADY_EXISTS},
        {"move a missing file", [] { return MoveFile("C:\\none.txt", "C:\\x.txt"); },
         ERROR_FILE_NOT_FOUND},
        {"a folder that is there", [] { return CreateDirectory("c:\\WinNT", nullptr); },
         ERROR_ALREADY_EXISTS},
        {"a folder in a missing one", [] { return CreateDirectory("C:\\a\\b", nullptr); },
         ERROR_PATH_NOT_FOUND},
        {"remove a folder with files", [] { return RemoveDirectory("C:\\WINNT"); },
         ERROR_DIR_NOT_EMPTY},
        {"a file as the current directory", [] { return SetCurrentDirectory("C:\\plain.txt"); },
         ERROR_DIRECTORY},
        {"a missing current directory", [] { return SetCurrentDirectory("C:\\none"); },
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.call(), FALSE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(CreateDirectory("C:\\Program Files", nullptr), TRUE);
    EXPECT_EQ(MoveFile("c:\\PLAIN.txt", "C:\\program files\\Support.txt"), TRUE);
    EXPECT_EQ(MoveFile("C:\\Program Files\\support.txt", "C:\\Program Files\\SUPPORT.TXT"), TRUE);
    EXPECT_EQ(Listing(Drive() / "Program Files"), std::set<std::string>{"SUPPORT.TXT"});
    EXPECT_EQ(Contents(Drive() / "Program Files" / "SUPPORT.TXT"), "p");
    EXPECT_EQ(DeleteFile("C:\\Program Files\\Support.txt"), TRUE);
    EXPECT_EQ(RemoveDirectory("C:\\Program Files"), TRUE);
    EXPECT_EQ(GetFileAttributes("C:\\Program Files"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, TheCurrentDirectoryKeepsThePathAsWrittenAndPlacesRelativeNames) {
    char text[MAX_PATH] = {};
    EXPECT_EQ(GetCurrentDirectory(MAX_PATH, text), 8u);
    EXPECT_STREQ(text, "C:\\WINNT");
    EXPECT_EQ(SetCurrentDirectory("system32\\.\\Drivers\\..\\"), TRUE);
    EXPECT_EQ(GetCurrentDirectory(MAX_PATH, text), 17u);
    EXPECT_STREQ(text, "C:\\WINNT\\system32");
    const HANDLE file = Open("x.txt", GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_EQ(CloseHandle(file), TRUE);
    EXPECT_TRUE(fs::exists(Drive() / "WINNT" / "System32" / "x.txt"));
    EXPECT_EQ(GetFileAttributes("\\WINNT\\SYSTEM32\\X.TXT"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes("C:x.txt"), FILE_ATTRIBUTE_NORMAL);
}

// 259 characters are a path; 260 are not, whether written out or reached from the current
// directory.
TEST_F(FilesTest, PathsOfMaxPathCharactersOrMoreAreTooLong) {
    const std::string folder = "C:\\" + std::string(120, 'a');  // 123 characters
    ASSERT_EQ(CreateDirectory(folder.c_str(), nullptr), TRUE);
    const std::string longest = folder + "\\" + std::string(135, 'b');  // 259
    const HANDLE file = Open(longest.c_str(), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(file), TRUE);
    const std::string too_long = folder + "\\" + std::string(136, 'b');  // 260
    EXPECT_EQ(GetFileAttributes(too_long.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // Counted as written, even where ".." makes the path short: "C:\" and 52 times "a\..\".
    std::string roundabout = "C:\\";
    for (int i = 0; i < 52; ++i)
        roundabout += "a\\..\\";
    roundabout += "plain.txt";  // 272 characters for "C:\plain.txt"
    Put(Drive() / "plain.txt", "");
    EXPECT_EQ(GetFileAttributes(roundabout.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(GetFileAttributes("C:\\a\\..\\plain.txt"), FILE_ATTRIBUTE_NORMAL);

    ASSERT_EQ(SetCurrentDirectory(folder.c_str()), TRUE);
    EXPECT_EQ(GetFileAttributes(std::string(135, 'b').c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Open(std::string(136, 'b').c_str(), GENERIC_WRITE, 0, CREATE_NEW),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(FilesWithoutStateFolderTest, AMachineWithoutAStateFolderHasNoDrive) {
    testing::TestMachine machine;
    auto process = machine.UserProcess(1000);
    ProcessScope scope(*process);
    EXPECT_EQ(CreateFile("C:\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

// The Windows and system directories of each flavour, which exist on its drive, and the buffer
// rules of their calls.
TEST(FilesDirectoriesTest, TheWindowsDirectoryOfEachFlavour) {
    struct Case {
        Flavour flavour;
        const char* windows;
        const char* system;
    };
    const Case cases[] = {
        {Flavour::kWin95, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
        {Flavour::kWin98, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
        {Flavour::kNt4, "C:\\WINNT", "C:\\WINNT\\System32"},
        {Flavour::kWin2000, "C:\\WINNT", "C:\\WINNT\\System32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FlavourName(c.flavour));
        testing::TestMachine machine(testing::TestMachine::Storage::kStateFolder, c.flavour);
        auto process = machine.UserProcess(1000);
        ProcessScope scope(*process);
        char text[MAX_PATH] = {};
        EXPECT_EQ(GetWindowsDirectory(text, MAX_PATH), std::strlen(c.windows));
        EXPECT_STREQ(text, c.windows);
        EXPECT_EQ(GetSystemDirectory(text, MAX_PATH), std::strlen(c.system));
        EXPECT_STREQ(text, c.system);
        EXPECT_EQ(GetFileAttributes(c.system), FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(GetCurrentDirectory(MAX_PATH, text), std::strlen(c.windows));
        EXPECT_STREQ(text, c.windows);
    }
}

TEST(FilesDirectoriesTest, ABufferTooSmallGetsTheSizeWithTheTerminator) {
    testing::TestMachine machine(testing::TestMachine::Storage::kMemory, Flavour::kWin2000);
    auto process = machine.UserProcess(1000);
    ProcessScope scope(*process);
    char text[32] = "untouched";
    EXPECT_EQ(GetWindowsDirectory(nullptr, 0), 9u);  // "C:\WINNT" and its terminator
    EXPECT_EQ(GetWindowsDirectory(text, 8), 9u);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(GetWindowsDirectory(text, 9), 8u);
    EXPECT_STREQ(text, "C:\\WINNT");
    EXPECT_EQ(GetSystemDirectory(text, 17), 18u);  // "C:\WINNT\System32"
    EXPECT_EQ(GetCurrentDirectory(8, text), 9u);
}

}  // namespace
}  // namespace win
