// qvx-reg through its library entry point: the commands' output and exit codes, errors that
// change nothing, import of hand-written files, and export then import giving back exactly the
// same keys and values.
#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/registry/tests/registry_test_support.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

using namespace std::string_view_literals;
using reg::testing::Bytes;
using reg::testing::DumpStore;
using reg::testing::Hex;
using reg::testing::TempDir;

// Unlike the params fixture, standard output and error are kept apart, so a test can require
// output on one and a message on the other.
struct RunResult {
    int code;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes; binary mode keeps line endings as written. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh in-memory store, a system-token session used both for direct setup and
// for the tool, and a temporary folder for export and import files.
class RegToolTest : public ::testing::Test {
  protected:
    // Runs the tool as the fixture's own session. RunAs lets a test run it as another session on
    // the same store.
    RunResult Run(std::vector<std::string> args) { return RunAs(session_, std::move(args)); }
    RunResult RunAs(reg::Session& session, std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = RunRegTool(args, *store_, session, out, err);
        return {code, out.str(), err.str()};
    }
    // Writes one value straight through the session below HKEY_LOCAL_MACHINE, so `key` carries no
    // root prefix. A failed ASSERT here only leaves Add; the calling test goes on, already marked
    // failed.
    void Add(const std::string& key, const std::string& name, DWORD type,
             std::vector<std::uint8_t> data) {
        HKEY handle = nullptr;
        ASSERT_EQ(session_.CreateKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS, &handle, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(session_.SetValue(handle, name, type, data), ERROR_SUCCESS);
        // The handle is closed before Add returns, so setup holds no key open while the tool runs.
        session_.CloseKey(handle);
    }
    std::string File(const char* name) const { return (dir_.Path() / name).string(); }

    // store_ must stay declared before session_: members are built in declaration order, and
    // session_ binds to *store_.
    std::unique_ptr<reg::Store> store_ = reg::testing::MemoryStore();
    reg::Session session_{*store_, reg::testing::SystemToken()};
    TempDir dir_;
};

// Query prints the key's bracketed path with the long root name and its values in the order they
// were added. Then comes a blank line and each subkey's path, without that subkey's values, as the
// 0000 line shows.
TEST_F(RegToolTest, AddThenQueryShowsTheKeyInTheTextForm) {
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters";
    EXPECT_EQ(Run({"add", key, "TSNumber", "REG_DWORD", "2"}).code, kExitOk);
    EXPECT_EQ(Run({"add", key + "\\0000", "PortName", "REG_SZ", "COM1"}).code, kExitOk);
    EXPECT_EQ(Run({"add", key, "", "REG_SZ", "default"}).code, kExitOk);
    // On the command line, REG_BINARY data is hex bytes separated by commas.
    EXPECT_EQ(Run({"add", key, "Blob", "REG_BINARY", "01,02"}).code, kExitOk);

    const RunResult result = Run(
        {"query", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters"});
    EXPECT_EQ(result.code, kExitOk) << result.err;
    EXPECT_EQ(
        result.out,
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters]\n"
        "\"TSNumber\"=dword:00000002\n"
        "@=\"default\"\n"
        "\"Blob\"=hex:01,02\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0000]\n");
    // Value names match regardless of case: "portname" finds PortName and prints it as stored.
    EXPECT_EQ(Run({"query", key + "\\0000", "portname"}).out, "\"PortName\"=\"COM1\"\n");
    // An empty value name asks for the default value, which prints as @.
    EXPECT_EQ(Run({"query", key, ""}).out, "@=\"default\"\n");
}

// Deleting a value leaves its key in place, now empty. Deleting a key takes its whole subtree,
// here C, A and A\B.
TEST_F(RegToolTest, DeleteRemovesAValueOrAWholeTree) {
    Add("SOFTWARE\\Tree\\A\\B", "x", REG_DWORD, Hex("01 00 00 00"));
    Add("SOFTWARE\\Tree\\C", "y", REG_DWORD, Hex("02 00 00 00"));
    EXPECT_EQ(Run({"delete", "HKLM\\SOFTWARE\\Tree\\C", "y"}).code, kExitOk);
    EXPECT_EQ(Run({"query", "HKLM\\SOFTWARE\\Tree\\C"}).out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\C]\n");
    EXPECT_EQ(Run({"delete", "HKLM\\SOFTWARE\\Tree"}).code, kExitOk);
    // The fresh store already holds SOFTWARE\Classes, which is all that remains under SOFTWARE
    // once Tree is gone.
    EXPECT_EQ(Run({"query", "HKLM\\SOFTWARE"}).out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes]\n");
}

// "k\k\...\k": `levels` keys, one below the other.
std::string Levels(std::size_t levels) {
    // Levels(3) gives "k\k\k"; Levels(0) gives an empty text.
    std::string path;
    for (std::size_t i = 0; i < levels; ++i)
        path += i == 0 ? "k" : "\\k";
    return path;
}

// One command that must be refused; `message` need only appear somewhere in standard error.
struct BadCommand {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;  // a part of what the user is told
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const BadCommand& c, std::ostream* os) {
    *os << c.name;
}

// Usage errors (exit 2) are malformed commands: an empty path part from a doubled backslash, a
// 256-character key name, a line break in a value name, a key 513 levels deep, or deleting a root.
// Failures (exit 1) come from the store or file system: missing keys or values, keys that may not
// be deleted, and files that cannot be read or created.
std::vector<BadCommand> BadCommands() {
    // Deleting SOFTWARE is refused with access denied. Since the store must be unchanged
    // afterwards, none of its other subkeys, Base included, may be removed either.
    return {
        {"no_command", {}, kExitUsage, "usage:"},
        {"unknown_command", {"frobnicate"}, kExitUsage, "unknown command"},
        {"too_few_arguments",
         {"add", "HKLM\\SOFTWARE\\Base", "v", "REG_DWORD"},
         kExitUsage,
         "usage: qvx-reg add KEY VALUE TYPE DATA"},
        {"too_many_arguments", {"query", "HKLM", "a", "b"}, kExitUsage, "usage: qvx-reg query"},
        {"unknown_root", {"query", "HKEY_NOWHERE\\x"}, kExitUsage, "not a key path"},
        {"doubled_backslash",
         {"add", "HKLM\\SOFTWARE\\\\x", "v", "REG_DWORD", "1"},
         kExitUsage,
         "not a key path"},
        {"overlong_key_name",
         {"add", "HKLM\\" + std::string(256, 'k'), "v", "REG_DWORD", "1"},
         kExitUsage,
         "not a key path"},
        {"bad_value_name",
         {"add", "HKLM\\SOFTWARE\\Base", "a\nb", "REG_DWORD", "1"},
         kExitUsage,
         "not a value name"},
        {"bad_type",
         {"add", "HKLM\\SOFTWARE\\Base", "v", "REG_TEXT", "1"},
         kExitUsage,
         "unknown type \"REG_TEXT\""},
        {"bad_dword",
         {"add", "HKLM\\SOFTWARE\\Base", "v", "REG_DWORD", "ten"},
         kExitUsage,
         "REG_DWORD data is a number"},
        {"bad_binary",
         {"add", "HKLM\\SOFTWARE\\Base", "v", "REG_BINARY", "xyz"},
         kExitUsage,
         "hexadecimal bytes"},
        {"missing_key",
         {"query", "HKLM\\SOFTWARE\\Missing"},
         kExitFailed,
         "cannot open HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing: it does not exist "
         "(ERROR_FILE_NOT_FOUND)"},
        {"missing_value", {"query", "HKLM\\SOFTWARE\\Base", "w"}, kExitFailed, "does not exist"},
        {"delete_missing_key",
         {"delete", "HKLM\\SOFTWARE\\Missing"},
         kExitFailed,
         "does not exist"},
        {"delete_missing_value",
         {"delete", "HKLM\\SOFTWARE\\Base", "w"},
         kExitFailed,
         "does not exist"},
        {"delete_a_root", {"delete", "HKLM"}, kExitUsage, "a root key cannot be deleted"},
        {"delete_a_fixed_key", {"delete", "HKU\\.DEFAULT"}, kExitFailed, "access is denied"},
        {"import_missing_file",
         {"import", "/nonexistent/file.reg"},
         kExitFailed,
         "cannot read /nonexistent/file.reg"},
        {"export_to_missing_folder",
         {"export", "HKLM\\SOFTWARE\\Base", "/nonexistent/out.reg"},
         kExitFailed,
         "cannot create /nonexistent/out.reg"},
        {"import_a_folder", {"import", "/"}, kExitFailed, "cannot read /: Is a directory"},
        {"delete_a_tree_holding_a_fixed_key",
         {"delete", "HKLM\\SOFTWARE"},
         kExitFailed,
         "cannot delete HKEY_LOCAL_MACHINE\\SOFTWARE: access is denied (ERROR_ACCESS_DENIED)"},
        {"add_a_key_513_levels_deep",
         {"add", "HKLM\\" + Levels(513), "v", "REG_DWORD", "1"},
         kExitUsage,
         "keys nest at most 512 levels deep"},
        {"export_missing_key",
         {"export", "HKLM\\SOFTWARE\\Missing", "/nonexistent/out.reg"},
         kExitFailed,
         "cannot read HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing"},
    };
}

// The RegToolTest fixture, run once per BadCommand row.
class BadCommandTest : public RegToolTest, public ::testing::WithParamInterface<BadCommand> {};

// Each case starts from a store holding SOFTWARE\Base with value v, which the missing-key and
// missing-value cases are run against. The DumpStore texts from before and after must be equal, so
// a refused command may leave no partial change.
TEST_P(BadCommandTest, ExplainsFailsAndChangesNothing) {
    Add("SOFTWARE\\Base", "v", REG_DWORD, Hex("01 00 00 00"));
    const std::string before = DumpStore(*store_);
    const RunResult result = Run(GetParam().args);
    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(DumpStore(*store_), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCommandTest, ::testing::ValuesIn(BadCommands()),
                         [](const auto& test) { return std::string(test.param.name); });

// Exports the subtree, deletes it and imports the file, then requires the store dump to equal the
// one taken before export. It then exports again and requires the second file to match the first
// byte for byte.
TEST_F(RegToolTest, ExportThenImportGivesBackExactlyTheSameTree) {
    const std::string base = "SOFTWARE\\Odd";
    // Names that the text form must quote, escape or keep apart.
    Add(base, "", REG_SZ, Bytes("the default\0"sv));
    Add(base, "@", REG_SZ, Bytes("a value called @\0"sv));
    Add(base, "with \"quotes\" and \\back\\slashes\\", REG_SZ, Bytes("C:\\\"x\"\\\0"sv));
    // Blanks at either end, =, ; and brackets must survive inside a name; in a file these
    // characters mark comments, key headers and the split between name and data.
    Add(base, "  padded = ; [x] ", REG_DWORD, Hex("ff ff ff ff"));
    // A name of non-ASCII UTF-8 characters, holding binary data.
    Add(base, "\xC3\xBCml\xC3\xA4ut \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x90\x80\x80", REG_BINARY,
        Hex("00 01"));
    // Key names with brackets, a leading dash and surrounding blanks, which in a file could be
    // taken for a key header's brackets or a deletion's dash.
    Add(base + "\\[brackets]\\-dash\\ spaced \\x]", "v", REG_DWORD, Hex("07 00 00 00"));
    Add(base + "\\\xC3\x84rger \"quoted\" = ;", "v", REG_NONE, {});
    // Every kind of data, including what cannot be written as text.
    const std::string data = base + "\\Data";
    // Each value below is written differently in the text form: high code-page bytes, an empty
    // text, no bytes at all, no terminator, an inner NUL, a line break, a two-byte DWORD, a
    // big-endian DWORD, a QWORD, and type 0x80000001, which has no name.
    Add(data, "sz", REG_SZ, Bytes("COM1\0"sv));
    Add(data, "sz_ansi", REG_SZ, Hex("80 81 e9 ff 00"));
    Add(data, "sz_empty", REG_SZ, Hex("00"));
    Add(data, "sz_no_bytes", REG_SZ, {});
    Add(data, "sz_no_terminator", REG_SZ, Bytes("abc"));
    Add(data, "sz_inner_nul", REG_SZ, Bytes("a\0b\0"sv));
    Add(data, "sz_line_break", REG_SZ, Bytes("line\r\nnext\0"sv));
    Add(data, "expand", REG_EXPAND_SZ, Bytes("%SystemRoot%\\x\0"sv));
    Add(data, "multi", REG_MULTI_SZ, Bytes("one\0two\0\0"sv));
    Add(data, "dword", REG_DWORD, Hex("0a 00 00 00"));
    Add(data, "dword_short", REG_DWORD, Hex("0a 00"));
    Add(data, "big_endian", REG_DWORD_BIG_ENDIAN, Hex("00 00 00 0a"));
    Add(data, "qword", REG_QWORD, Hex("01 02 03 04 05 06 07 08"));
    Add(data, "binary_empty", REG_BINARY, {});
    std::vector<std::uint8_t> long_binary;
    // The 300 bytes span several wrapped lines. The cast wraps i * 7 at 256, so i = 37 gives 259
    // and stores byte 3.
    for (int i = 0; i < 300; ++i)
        long_binary.push_back(static_cast<std::uint8_t>(i * 7));
    Add(data, "binary_long", REG_BINARY, long_binary);
    Add(data, "none", REG_NONE, Hex("00"));
    Add(data, "odd_type", 0x80000001, Hex("de ad"));
    // Empty\Deeper holds no values, so keys with nothing in them must also be exported and
    // recreated.
    HKEY empty = nullptr;
    ASSERT_EQ(
        session_.CreateKey(HKEY_LOCAL_MACHINE, base + "\\Empty\\Deeper", KEY_READ, &empty, nullptr),
        ERROR_SUCCESS);

    const std::string before = DumpStore(*store_);
    ASSERT_EQ(Run({"export", "HKLM\\SOFTWARE\\Odd", File("odd.reg")}).code, kExitOk);
    ASSERT_EQ(Run({"delete", "HKLM\\SOFTWARE\\Odd"}).code, kExitOk);
    // Checks that the delete changed the store, so the final equality cannot hold for a store that
    // was never touched.
    ASSERT_NE(DumpStore(*store_), before);
    const RunResult imported = Run({"import", File("odd.reg")});
    ASSERT_EQ(imported.code, kExitOk) << imported.err;
    EXPECT_EQ(DumpStore(*store_), before);

    ASSERT_EQ(Run({"export", "HKLM\\SOFTWARE\\Odd", File("again.reg")}).code, kExitOk);
    // Exporting the rebuilt tree must give exactly the file that the original tree gave.
    EXPECT_EQ(ReadFile(File("again.reg")), ReadFile(File("odd.reg")));
}

// Export writes the header line, a blank line, then each key as a bracketed path followed by its
// values and a blank line, with the parent before its child.
TEST_F(RegToolTest, ExportWritesTheHeaderKeysAndValuesInOrder) {
    Add("SOFTWARE\\Small\\Sub", "b", REG_SZ, Bytes("x\0"sv));
    Add("SOFTWARE\\Small", "a", REG_DWORD, Hex("0a 00 00 00"));
    // The exported key's path is written as typed, software\small in lower case, with only the
    // root name expanded; the subkey below it keeps its stored case, Sub.
    ASSERT_EQ(Run({"export", "hklm\\software\\small", File("small.reg")}).code, kExitOk);
    EXPECT_EQ(ReadFile(File("small.reg")),
              "QVX Registry Export 1\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\software\\small]\n"
              "\"a\"=dword:0000000a\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\software\\small\\Sub]\n"
              "\"b\"=\"x\"\n"
              "\n");
}

// The file uses CRLF line ends, the Windows registry editor header, a ; comment, blanks around =,
// a hex line continued with a backslash onto an indented line, a [-key] line that deletes a tree,
// the short root HKLM, and "name"=- lines. Deleting the value "missing", which does not exist, is
// not an error.
TEST_F(RegToolTest, ImportReadsHandWrittenFiles) {
    Add("SOFTWARE\\Old", "gone", REG_DWORD, Hex("01 00 00 00"));
    Add("SOFTWARE\\Kept", "drop", REG_DWORD, Hex("01 00 00 00"));
    std::ofstream(File("hand.reg"), std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n"
           "\r\n"
           "; machine settings\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New\\0000]\r\n"
           "\"PortName\"=\"COM2\"\r\n"
           "\"Baudrate\" = dword:00002580\r\n"
           "\"Blob\"=hex:00,01,02,\\\r\n"
           "   03,04\r\n"
           "[-HKLM\\SOFTWARE\\Old]\r\n"
           "[HKLM\\SOFTWARE\\Kept]\r\n"
           "\"drop\"=-\r\n"
           "\"missing\"=-\r\n";
    const RunResult result = Run({"import", File("hand.reg")});
    ASSERT_EQ(result.code, kExitOk) << result.err;
    EXPECT_EQ(Run({"query", "HKLM\\SOFTWARE\\New\\0000"}).out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New\\0000]\n"
              "\"PortName\"=\"COM2\"\n"
              "\"Baudrate\"=dword:00002580\n"
              "\"Blob\"=hex:00,01,02,03,04\n");
    // Old was deleted along with its tree, so a query of it fails.
    EXPECT_EQ(Run({"query", "HKLM\\SOFTWARE\\Old"}).code, kExitFailed);
    // Kept remains, without its drop value.
    EXPECT_EQ(Run({"query", "HKLM\\SOFTWARE\\Kept"}).out, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n");
}

// Each text is wrong in a different way: a bad line after a good one, a value before any key
// header, a line that is neither, an unknown root, and an unclosed header. Each must be a usage
// error naming bad.reg with a line number, and the store must stay as it was.
TEST_F(RegToolTest, ImportOfAMalformedFileChangesNothing) {
    const std::string before = DumpStore(*store_);
    for (const char* text :
         {"[HKLM\\SOFTWARE\\A]\n\"ok\"=dword:1\n\"bad\"=dword:xyz\n", "\"orphan\"=dword:1\n",
          "[HKLM\\SOFTWARE\\A]\nnonsense\n", "[HKEY_NOWHERE\\A]\n", "[HKLM\\SOFTWARE\\A\n"}) {
        std::ofstream(File("bad.reg"), std::ios::binary) << text;
        const RunResult result = Run({"import", File("bad.reg")});
        EXPECT_EQ(result.code, kExitUsage) << text;
        EXPECT_NE(result.err.find("bad.reg:"), std::string::npos) << result.err;
        EXPECT_EQ(DumpStore(*store_), before) << text;
    }
    // Line numbers count every line of the file, blank ones included, so the bad hex line is the
    // fourth.
    std::ofstream(File("bad.reg"), std::ios::binary)
        << "[HKLM\\SOFTWARE\\A]\n\"ok\"=dword:1\n\n\"bad\"=hex:zz\n";
    EXPECT_NE(Run({"import", File("bad.reg")}).err.find("bad.reg:4: "), std::string::npos);
}

// A session for user token 1000 is denied writes under HKLM, but may write its own HKCU keys and
// read them back.
TEST_F(RegToolTest, AUserWithoutAdministratorsIsRefusedMachineKeys) {
    reg::Session alice(*store_, reg::testing::UserToken(1000));
    const RunResult result = RunAs(alice, {"add", "HKLM\\SOFTWARE\\Mine", "v", "REG_DWORD", "1"});
    EXPECT_EQ(result.code, kExitFailed);
    EXPECT_NE(result.err.find("access is denied (ERROR_ACCESS_DENIED)"), std::string::npos)
        << result.err;
    EXPECT_EQ(
        RunAs(alice, {"add", "HKCU\\Control Panel\\QvxTch\\0000", "TouchMode", "REG_DWORD", "3"})
            .code,
        kExitOk);
    EXPECT_EQ(RunAs(alice, {"query", "HKCU\\Control Panel\\QvxTch\\0000", "TouchMode"}).out,
              "\"TouchMode\"=dword:00000003\n");
}

// RegToolMain opens the store named by QVX_STATE_DIR. The state folder does not exist yet, and add
// creates it together with store.db.
TEST_F(RegToolTest, TheProgramUsesTheStoreOfTheStateFolder) {
    reg::testing::ScopedEnvironment env;
    const std::string state = (dir_.Path() / "state").string();
    env.Set("QVX_STATE_DIR", state.c_str());
    std::ostringstream out, err;
    const std::vector<std::string> add = {"add", "HKCU\\Control Panel\\Mouse", "DoubleClickSpeed",
                                          "REG_SZ", "500"};
    ASSERT_EQ(RegToolMain(add, out, err), kExitOk) << err.str();
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "state" / "store.db"));
    const std::vector<std::string> query = {"query", "HKCU\\Control Panel\\Mouse",
                                            "DoubleClickSpeed"};
    // Both calls share one out stream, so its text after the query also shows that add wrote
    // nothing to standard output.
    ASSERT_EQ(RegToolMain(query, out, err), kExitOk) << err.str();
    // The REG_SZ data "500" is kept as text.
    EXPECT_EQ(out.str(), "\"DoubleClickSpeed\"=\"500\"\n");
}

// One import in which five leading lines would each succeed and the last line, the file's sixth,
// fails.
struct FailingImport {
    const char* name;
    std::string last_line;  // after lines that would each succeed
    int code;
    const char* message;  // a part of what the user is told
};

// Names the case in test names and failure messages instead of dumping its bytes.
void PrintTo(const FailingImport& c, std::ostream* os) {
    *os << c.name;
}

// A content problem is a usage error reported as bad.reg:6 with its reason; a store refusal is a
// failure reported as "bad.reg:6 into KEY". The NUL case uses a std::string literal so the NUL
// stays inside the name instead of ending the text. Names of 100000 characters and keys 10000
// levels deep must be refused too.
std::vector<FailingImport> FailingImports() {
    using namespace std::string_literals;
    return {
        {"value_name_with_a_tab", "\"a\tb\"=dword:00000001", kExitUsage,
         "bad.reg:6: not a value name"},
        {"value_name_with_a_nul", "\"a\0b\"=dword:00000001"s, kExitUsage,
         "bad.reg:6: not a value name"},
        {"value_name_not_utf8", "\"a\xFF\"=dword:00000001", kExitUsage,
         "bad.reg:6: not a value name"},
        {"value_name_of_100_kb", "\"" + std::string(100000, 'n') + "\"=dword:00000001", kExitUsage,
         "bad.reg:6: not a value name"},
        {"key_10000_levels_deep", "[HKLM\\SOFTWARE\\" + Levels(10000) + "]", kExitUsage,
         "bad.reg:6: the key lies more than 512 levels deep"},
        {"delete_the_machine_root", "[-HKEY_LOCAL_MACHINE]", kExitFailed,
         "bad.reg:6 into HKEY_LOCAL_MACHINE: access is denied"},
        {"delete_a_tree_holding_a_fixed_key", "[-HKLM\\SOFTWARE]", kExitFailed,
         "bad.reg:6 into HKEY_LOCAL_MACHINE\\SOFTWARE: access is denied"},
        {"write_to_a_key_that_refuses_it", "[HKLM\\SOFTWARE\\Locked]", kExitFailed,
         "bad.reg:6 into HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked: access is denied"},
    };
}

class FailingImportTest : public RegToolTest,
                          public ::testing::WithParamInterface<FailingImport> {};

// Import is all or nothing: whatever line fails, and however, the lines before it are not kept.
TEST_P(FailingImportTest, ChangesNothing) {
    // Base exists so the file's third line has a tree to delete, and Locked exists so the last
    // case has a key to refuse.
    Add("SOFTWARE\\Base", "v", REG_DWORD, Hex("01 00 00 00"));
    Add("SOFTWARE\\Locked", "v", REG_DWORD, Hex("01 00 00 00"));
    HKEY locked = nullptr;
    // Opening with WRITE_DAC alone is enough to replace the key's access list.
    ASSERT_EQ(session_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", WRITE_DAC, &locked),
              ERROR_SUCCESS);
    // Owned by Administrators, this DACL grants Everyone only KEY_READ. Once it is set, the last
    // case's attempt to write into Locked is refused with access denied.
    const reg::SecurityDescriptor read_only{
        reg::Sid::Administrators(),
        std::vector<reg::Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, reg::Sid::Everyone()}}};
    ASSERT_EQ(session_.SetKeySecurity(locked, DACL_SECURITY_INFORMATION, read_only), ERROR_SUCCESS);
    session_.CloseKey(locked);
    // Taken after the lock, so the changed access list is part of what must be kept.
    const std::string before = DumpStore(*store_);
    // Five lines that would each succeed: create New\0000 with PortName, delete Base, then create
    // Other with x. The case's line follows as the sixth, and all earlier changes must be undone.
    std::ofstream(File("bad.reg"), std::ios::binary) << "[HKLM\\SOFTWARE\\New\\0000]\n"
                                                        "\"PortName\"=\"COM2\"\n"
                                                        "[-HKLM\\SOFTWARE\\Base]\n"
                                                        "[HKLM\\SOFTWARE\\Other]\n"
                                                        "\"x\"=dword:00000002\n"
                                                     << GetParam().last_line << "\n";
    const RunResult result = Run({"import", File("bad.reg")});
    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(DumpStore(*store_), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingImportTest, ::testing::ValuesIn(FailingImports()),
                         [](const auto& test) { return std::string(test.param.name); });

// Runs `body` on a thread whose stack is small enough that anything recursing once per key
// level of a deep tree overflows it.
void RunOnSmallStack(const std::function<void()>& body) {
    // Runs body on a new thread with a 256 KiB stack.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    // A lambda with no captures converts to the plain function pointer that pthread_create wants.
    // body travels as void*, so its const is cast away to pass it and restored inside.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
              0);
    // Destroying the attributes after the thread is created does not affect that thread.
    pthread_attr_destroy(&attributes);
    // Joining before returning keeps body, and everything it captures by reference, alive while
    // the thread runs. A failed ASSERT here only returns from this helper.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A store written before keys were limited to 512 levels may hold deeper ones; export still
// writes them all.
TEST_F(RegToolTest, ExportWritesATreeDeeperThanKeysMayNowNest) {
    // 1200 levels, more than twice the 512 the tool accepts on a command line.
    constexpr std::size_t kLevels = 1200;
    Add("SOFTWARE\\Deep", "top", REG_DWORD, Hex("01 00 00 00"));
    // Builds the deep chain through the store's own write call rather than through the tool. It
    // finds SOFTWARE\Deep from the machine root and gives each new key Deep's security. Each step
    // runs only if the one before succeeded, and Write returns the first error.
    ASSERT_EQ(store_->Write([&](reg::KeyTree& tree) -> DWORD {
        reg::KeyId id = 0;
        reg::KeyRecord record;
        DWORD error = tree.FindChild(store_->Roots().machine, "SOFTWARE", &id);
        if (!error) error = tree.FindChild(id, "Deep", &id);
        if (!error) error = tree.Lookup(id, &record);
        // Each InsertKey writes the new key's id over id, so the next key goes beneath it.
        for (std::size_t i = 0; i < kLevels && !error; ++i)
            error = tree.InsertKey(id, "k", record.security, false, &id);
        if (!error) error = tree.PutValue(id, "bottom", {REG_DWORD, Hex("02 00 00 00")});
        return error;
    }),
              ERROR_SUCCESS);

    // Set on the other thread; the join inside RunOnSmallStack makes it safe to read afterwards.
    RunResult result{};
    // Export runs on the 256 KiB stack, where recursing once per level through 1200 levels would
    // overflow it.
    RunOnSmallStack([&] { result = Run({"export", "HKLM\\SOFTWARE\\Deep", File("deep.reg")}); });
    ASSERT_EQ(result.code, kExitOk) << result.err;
    std::istringstream text(ReadFile(File("deep.reg")));
    std::vector<std::string> lines;
    // Blank lines between key blocks are dropped, so only the header, key and value lines are
    // counted.
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    // The header, then for each key its line and its values.
    ASSERT_EQ(lines.size(), 1 + (kLevels + 1) + 2);
    EXPECT_EQ(lines[1], "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep]");
    EXPECT_EQ(lines[2], "\"top\"=dword:00000001");
    EXPECT_EQ(lines[3], "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep\\k]");
    // The deepest key's full path comes second to last, and its bottom value comes last.
    EXPECT_EQ(lines[lines.size() - 2],
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep\\" + Levels(kLevels) + "]");
    EXPECT_EQ(lines.back(), "\"bottom\"=dword:00000002");
}

}  // namespace
}  // namespace qvx::regtool
