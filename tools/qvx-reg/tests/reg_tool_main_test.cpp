// qvx-reg as the program runs it: which store it opens (--state-dir, else QVX_STATE_DIR), that
// only add and import make a new store, and that a malformed command line or file, or a command
// that only reads, leaves a folder without a store as it was, with exactly what the user is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/tests/registry_test_support.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

using reg::testing::ScopedEnvironment;
using reg::testing::TempDir;

constexpr const char* kKey = "HKLM\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0000";

// "{DIR}" in an argument or message stands for the test's folder, "{FILES}" for a folder of
// import files beside it.
std::string Expand(std::string text, const std::string& dir, const std::string& files) {
    for (const auto& [mark, with] : {std::pair<std::string, std::string>{"{DIR}", dir},
                                     std::pair<std::string, std::string>{"{FILES}", files}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, mark.size(), with);
        }
    }
    return text;
}

struct MainCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;     // exactly what the user is told on standard error
    bool store_created;  // whether {DIR}/store.db exists afterwards
};

void PrintTo(const MainCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kNoStore = "qvx-reg: no configuration store in {DIR}\n";

std::vector<MainCase> MainCases() {
    return {
        {"query_reads_only", {"--state-dir", "{DIR}", "query", kKey}, kExitFailed, kNoStore, false},
        {"query_of_one_value",
         {"--state-dir={DIR}", "query", kKey, "PortName"},
         kExitFailed,
         kNoStore,
         false},
        {"export_reads_only",
         {"--state-dir", "{DIR}", "export", kKey, "{FILES}/out.reg"},
         kExitFailed,
         kNoStore,
         false},
        {"params_reads_only",
         {"--state-dir", "{DIR}", "params", "0"},
         kExitFailed,
         kNoStore,
         false},
        {"delete_has_nothing_to_delete",
         {"--state-dir", "{DIR}", "delete", kKey, "PortName"},
         kExitFailed,
         kNoStore,
         false},
        {"add_with_a_bad_type",
         {"--state-dir", "{DIR}", "add", kKey, "Baudrate", "REG_WORD", "19200"},
         kExitUsage,
         "qvx-reg: unknown type \"REG_WORD\" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
         "REG_QWORD, REG_BINARY, REG_NONE, ... or a number)\n",
         false},
        {"add_text_outside_windows_1252",
         {"--state-dir", "{DIR}", "add", kKey, "PortName", "REG_SZ", "\xE6\x97\xA5"},
         kExitUsage,
         "qvx-reg: the text holds characters outside the ANSI code page (Windows-1252), in which "
         "the store keeps string data; use only characters of that code page\n",
         false},
        {"add_with_too_few_arguments",
         {"--state-dir", "{DIR}", "add", kKey, "Baudrate", "REG_DWORD"},
         kExitUsage,
         "qvx-reg: usage: qvx-reg add KEY VALUE TYPE DATA\n",
         false},
        {"params_with_a_bad_reader",
         {"--state-dir", "{DIR}", "params", "--reader", "nt5", "0"},
         kExitUsage,
         "qvx-reg: unknown reader \"nt5\" (nt, 9x, usb2000 or usb98)\n",
         false},
        {"import_of_a_missing_file",
         {"--state-dir", "{DIR}", "import", "{FILES}/missing.reg"},
         kExitFailed,
         "qvx-reg: cannot read {FILES}/missing.reg: No such file or directory\n",
         false},
        {"import_of_utf16_with_a_byte_order_mark",
         {"--state-dir", "{DIR}", "import", "{FILES}/utf16.reg"},
         kExitUsage,
         "qvx-reg: {FILES}/utf16.reg:1: the file starts with a UTF-16 byte-order mark; save it "
         "as UTF-8 text and import it again; nothing was imported\n",
         false},
        {"import_of_utf16_without_a_byte_order_mark",
         {"--state-dir", "{DIR}", "import", "{FILES}/utf16_bare.reg"},
         kExitUsage,
         "qvx-reg: {FILES}/utf16_bare.reg:1: the file is UTF-16 text (a NUL byte beside each "
         "character); save it as UTF-8 text and import it again; nothing was imported\n",
         false},
        {"state_dir_without_a_folder",
         {"--state-dir"},
         kExitUsage,
         "qvx-reg: --state-dir needs a folder\n",
         false},
        {"state_dir_empty",
         {"--state-dir=", "query", kKey},
         kExitUsage,
         "qvx-reg: --state-dir needs a folder\n",
         false},
        {"add_makes_the_store",
         {"--state-dir", "{DIR}", "add", kKey, "Baudrate", "REG_DWORD", "19200"},
         kExitOk,
         "",
         true},
        {"import_of_utf8_with_a_byte_order_mark_makes_the_store",
         {"--state-dir", "{DIR}", "import", "{FILES}/utf8_bom.reg"},
         kExitOk,
         "",
         true},
    };
}

class RegToolMainTest : public ::testing::TestWithParam<MainCase> {
  protected:
    RegToolMainTest() {
        std::filesystem::create_directory(files_);
        // "[HKLM\A]" as Windows' registry editor saves it, in UTF-16 with its byte-order mark,
        // and the same without the mark.
        const std::string utf16 = std::string("[\0H\0K\0L\0M\0\\\0A\0]\0\r\0\n\0", 20);
        std::ofstream(files_ / "utf16.reg", std::ios::binary) << "\xFF\xFE" << utf16;
        std::ofstream(files_ / "utf16_bare.reg", std::ios::binary) << utf16;
        std::ofstream(files_ / "utf8_bom.reg", std::ios::binary)
            << "\xEF\xBB\xBFQVX Registry Export 1\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"
               "\"B\"=dword:00000001\n";
    }

    TempDir root_;
    const std::filesystem::path dir_ = root_.Path() / "state";
    const std::filesystem::path files_ = root_.Path() / "files";
};

// The state folder exists and is empty, as a user's mistyped --state-dir or a fresh
// QVX_STATE_DIR=$(mktemp -d) would be.
TEST_P(RegToolMainTest, TellsExactlyAndMakesAStoreOnlyForAWrite) {
    const MainCase& c = GetParam();
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(Expand(arg, dir_.string(), files_.string()));
    std::ostringstream out, err;
    EXPECT_EQ(RegToolMain(args, out, err), c.code);
    EXPECT_EQ(err.str(), Expand(c.err, dir_.string(), files_.string()));
    EXPECT_EQ(std::filesystem::exists(dir_ / "store.db"), c.store_created);
    if (!c.store_created) {
        EXPECT_TRUE(std::filesystem::is_empty(dir_));
    }
    EXPECT_FALSE(std::filesystem::exists(files_ / "out.reg"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegToolMainTest, ::testing::ValuesIn(MainCases()),
                         [](const auto& test) { return std::string(test.param.name); });

class RegToolStateFolderTest : public ::testing::Test {
  protected:
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return RegToolMain(args, out_, err_);
    }

    TempDir root_;
    ScopedEnvironment env_;
    std::ostringstream out_, err_;
};

// A query in a folder that does not exist creates neither the folder nor a store in it.
TEST_F(RegToolStateFolderTest, AQueryOfAMissingFolderCreatesNothing) {
    const std::filesystem::path missing = root_.Path() / "typo" / "state";
    env_.Set("QVX_STATE_DIR", missing.c_str());
    EXPECT_EQ(Run({"query", kKey}), kExitFailed);
    EXPECT_EQ(err_.str(), "qvx-reg: no configuration store in " + missing.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "typo"));
}

// An empty store.db (a store another process has not yet written) is no store to a query, and
// stays empty.
TEST_F(RegToolStateFolderTest, AnEmptyStoreFileIsNoStoreToAQuery) {
    std::ofstream(root_.Path() / "store.db").close();
    EXPECT_EQ(Run({"--state-dir", root_.Path().string(), "query", kKey}), kExitFailed);
    EXPECT_EQ(err_.str(), "qvx-reg: no configuration store in " + root_.Path().string() + "\n");
    EXPECT_EQ(std::filesystem::file_size(root_.Path() / "store.db"), 0u);
}

// --state-dir names the store as QVX_STATE_DIR does, and wins over it.
TEST_F(RegToolStateFolderTest, StateDirWinsOverTheEnvironment) {
    const std::filesystem::path chosen = root_.Path() / "chosen";
    const std::filesystem::path other = root_.Path() / "other";
    env_.Set("QVX_STATE_DIR", other.c_str());
    ASSERT_EQ(Run({"--state-dir", chosen.string(), "add", kKey, "Baudrate", "REG_DWORD", "19200"}),
              kExitOk)
        << err_.str();
    ASSERT_EQ(Run({"--state-dir=" + chosen.string(), "query", kKey, "Baudrate"}), kExitOk)
        << err_.str();
    EXPECT_EQ(out_.str(), "\"Baudrate\"=dword:00004b00\n");
    EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace qvx::regtool
