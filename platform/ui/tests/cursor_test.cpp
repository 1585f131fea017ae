// Cursors: the system cursors' numbers and pictures, each thread's cursor and display count,
// cursors read from files, and the table of standard cursors that SetSystemCursor replaces and
// SPI_SETCURSORS reloads from the user's settings.
#include "platform/ui/cursor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_api.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/tests/win32_test_support.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace win {
namespace {

// Opaque colours as QImage::pixel reports them, alpha in the top byte, so a pixel compares equal
// only when it is fully opaque.
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Little-endian, as the cursor and RIFF formats store numbers: Put16(bytes, 0x1234) appends 0x34
// then 0x12; only the low 16 bits of `value` are kept.
void Put16(std::vector<BYTE>& bytes, int value) {
    bytes.push_back(static_cast<BYTE>(value));
    bytes.push_back(static_cast<BYTE>(value >> 8));
}
// Low half first, so Put32(bytes, 22) appends 22, 0, 0, 0.
void Put32(std::vector<BYTE>& bytes, std::uint32_t value) {
    Put16(bytes, static_cast<int>(value & 0xFFFF));
    Put16(bytes, static_cast<int>(value >> 16));
}

// A 32 x 32 cursor file with one 32-bit picture: red, but for the transparent 8 x 8 square at
// its top left; the hot spot at (hot_x, hot_y).
std::vector<BYTE> CursorFile(int hot_x, int hot_y) {
    // kImageSize counts the 40-byte bitmap header, 32 * 32 pixels of 4 bytes (4096), and a 1-bit
    // mask of 32 rows at 4 bytes each (128): 4264 bytes in all.
    constexpr int kSide = 32;
    constexpr std::uint32_t kImageSize = 40 + kSide * kSide * 4 + kSide * 4;
    std::vector<BYTE> bytes;
    // The 6-byte file header; the 16-byte directory entry follows, which is why the picture's
    // offset written below is 6 + 16 = 22.
    Put16(bytes, 0);  // reserved
    Put16(bytes, 2);  // a cursor file
    Put16(bytes, 1);  // one picture
    bytes.push_back(kSide);
    bytes.push_back(kSide);
    bytes.push_back(0);  // colours: more than 256
    bytes.push_back(0);
    // In a cursor's directory entry these two fields are the hot spot, which the tests read back
    // through GetIconInfo.
    Put16(bytes, hot_x);
    Put16(bytes, hot_y);
    Put32(bytes, kImageSize);
    Put32(bytes, 22);  // the picture follows the directory
    // The bitmap header: twice the height for picture and mask.
    Put32(bytes, 40);
    Put32(bytes, kSide);
    Put32(bytes, kSide * 2);
    Put16(bytes, 1);
    Put16(bytes, 32);
    // Compression, image size, both resolutions and both colour counts, all zero.
    for (int i = 0; i < 6; ++i)
        Put32(bytes, 0);
    // Rows bottom up, blue green red alpha; then the mask, 1 where the screen shows through.
    const auto clear = [](int x, int y) { return x < 8 && y < 8; };
    for (int y = kSide - 1; y >= 0; --y)
        for (int x = 0; x < kSide; ++x) {
            const bool transparent = clear(x, y);
            // Blue and green are always 0; a transparent pixel gets red 0 and alpha 0, every other
            // pixel red 255 and alpha 255, i.e. opaque red.
            bytes.insert(bytes.end(), {0, 0, static_cast<BYTE>(transparent ? 0 : 255),
                                       static_cast<BYTE>(transparent ? 0 : 255)});
        }
    for (int y = kSide - 1; y >= 0; --y)
        Put32(bytes, y < 8 ? 0x000000FFu : 0u);  // the first byte holds columns 0-7
    return bytes;
}

// An animated cursor whose frames are `frame`, twice.
std::vector<BYTE> AnimatedFile(const std::vector<BYTE>& frame) {
    // The LIST chunk's body: its "fram" type, then one "icon" chunk per frame, each a tag, the
    // frame's length and the frame's bytes.
    std::vector<BYTE> list;
    list.insert(list.end(), {'f', 'r', 'a', 'm'});
    for (int i = 0; i < 2; ++i) {
        list.insert(list.end(), {'i', 'c', 'o', 'n'});
        Put32(list, static_cast<std::uint32_t>(frame.size()));
        list.insert(list.end(), frame.begin(), frame.end());
    }
    // An all-zero "anih" header; the tests only need the frames to carry each frame's picture and
    // hot spot.
    std::vector<BYTE> header;  // an "anih" chunk of its 36 bytes, before the frames
    header.insert(header.end(), {'a', 'n', 'i', 'h'});
    Put32(header, 36);
    header.resize(header.size() + 36, 0);
    // The RIFF size counts "ACON" (4), the anih chunk (8 + 36 = 44), the LIST tag and size (8) and
    // the LIST body; for an empty frame the body is 4 + 2 * 8 = 20 bytes, so the size is 76.
    std::vector<BYTE> bytes{'R', 'I', 'F', 'F'};
    Put32(bytes, static_cast<std::uint32_t>(4 + header.size() + 8 + list.size()));
    bytes.insert(bytes.end(), {'A', 'C', 'O', 'N'});
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), {'L', 'I', 'S', 'T'});
    Put32(bytes, static_cast<std::uint32_t>(list.size()));
    bytes.insert(bytes.end(), list.begin(), list.end());
    return bytes;
}

// System cursor handles are their resource numbers, so a test compares a handle with
// Numbered(32514) rather than loading it again.
HCURSOR Numbered(std::uintptr_t number) {
    return reinterpret_cast<HCURSOR>(number);
}

// Returns (-1, -1) when the handle is not a cursor, so a failed lookup never matches a real hot
// spot; the two bitmaps GetIconInfo hands back are the caller's and are deleted at once.
POINT HotSpot(HCURSOR cursor) {
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info)) return POINT{-1, -1};
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return POINT{static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
}

// A plain user's process on a machine with a drive, bound to the test's thread.
class CursorTest : public ::testing::Test {
  protected:
    // machine_ is declared before process_ and scope_, so it is built first and outlives the
    // process made from it.
    CursorTest() : process_(machine_.UserProcess()), scope_(*process_) {}

    void WriteFile(const char* path, const std::vector<BYTE>& bytes) {
        // CREATE_ALWAYS replaces a file an earlier write in the same test left.
        const HANDLE file = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // Qualified, because this helper's own name hides the platform's WriteFile inside the
        // class.
        ASSERT_TRUE(::win::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                     nullptr));
        CloseHandle(file);
    }
    void SetCursorSetting(const char* name, const char* path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Control Panel\\Cursors", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The length includes the terminating null; an empty path is one byte.
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                      static_cast<DWORD>(std::strlen(path) + 1));
        RegCloseKey(key);
    }

    testing::TestMachine machine_{testing::TestMachine::Storage::kStateFolder};
    std::unique_ptr<Process> process_;
    ProcessScope scope_;
};

TEST_F(CursorTest, SystemCursorsAreTheirNumbersWithA32By32Picture) {
    const struct {
        const char* name;
        const char* id;
        std::uintptr_t number;
    } cases[] = {
        {"arrow", IDC_ARROW, 32512},
        {"I-beam", IDC_IBEAM, 32513},
        {"wait", IDC_WAIT, 32514},
        {"cross", IDC_CROSS, 32515},
        {"up arrow", IDC_UPARROW, 32516},
        {"size", IDC_SIZE, 32640},
        {"icon", IDC_ICON, 32641},
        {"size NW-SE", IDC_SIZENWSE, 32642},
        {"size NE-SW", IDC_SIZENESW, 32643},
        {"size W-E", IDC_SIZEWE, 32644},
        {"size N-S", IDC_SIZENS, 32645},
        {"size all", IDC_SIZEALL, 32646},
        {"no", IDC_NO, 32648},
        {"app starting", IDC_APPSTARTING, 32650},
        {"help", IDC_HELP, 32651},
    };
    // Each system cursor must load as its own number and have a picture; IconImage gives the image
    // a window would show for the handle.
    for (const auto& c : cases) {
        const HCURSOR cursor = LoadCursor(nullptr, c.id);
        EXPECT_EQ(cursor, Numbered(c.number)) << c.name;
        EXPECT_EQ(ui::IconImage(cursor).size(), QSize(32, 32)) << c.name;
    }
    // Not a system cursor, and a module's own (no resources yet).
    SetLastError(0);
    // A number among the system cursors' range that names none fails rather than falling back to
    // the arrow.
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCEA(32517)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(LoadCursor(reinterpret_cast<HINSTANCE>(0x400000), MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST_F(CursorTest, TheArrowPointsWithItsTipAtItsHotSpot) {
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    const POINT hot_spot = HotSpot(arrow);
    EXPECT_EQ(hot_spot.x, 0);
    EXPECT_EQ(hot_spot.y, 0);
    const QImage image = ui::IconImage(arrow);
    // The tip is black and sits on the hot spot; (20, 4) lies right of the arrow's body, where
    // alpha 0 lets the screen through.
    EXPECT_EQ(image.pixel(0, 0), kBlack);      // the tip, on the hot spot
    EXPECT_EQ(image.pixel(2, 6), kWhite);      // inside the arrow
    EXPECT_EQ(qAlpha(image.pixel(20, 4)), 0);  // beside it: the screen shows
    // The wait cursor points at its middle.
    const POINT wait = HotSpot(LoadCursor(nullptr, IDC_WAIT));
    // 16 is half the 32-pixel side.
    EXPECT_EQ(wait.x, 16);
    EXPECT_EQ(wait.y, 16);
}

TEST_F(CursorTest, SetCursorGivesThePreviousOneOfTheCallingThread) {
    // Each thread's cursor starts as the arrow, so the first SetCursor hands back 32512, the next
    // 32513.
    EXPECT_EQ(GetCursor(), Numbered(32512));  // the arrow at first
    EXPECT_EQ(SetCursor(LoadCursor(nullptr, IDC_IBEAM)), Numbered(32512));
    EXPECT_EQ(SetCursor(LoadCursor(nullptr, IDC_WAIT)), Numbered(32513));
    EXPECT_EQ(GetCursor(), Numbered(32514));
    HCURSOR other_before = nullptr, other_now = nullptr;
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [&] {
            // A new thread starts from the arrow too, not from the wait cursor the test's thread
            // set.
            other_before = SetCursor(LoadCursor(nullptr, IDC_CROSS));
            other_now = GetCursor();
            return DWORD{0};
        },
        0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(other_before, Numbered(32512));
    EXPECT_EQ(other_now, Numbered(32515));
    // The other thread's SetCursor changed only its own cursor.
    EXPECT_EQ(GetCursor(), Numbered(32514));  // this thread's is untouched
}

TEST_F(CursorTest, ShowCursorCountsPerThreadAndHidesBelowZero) {
    // The display count starts at 0 on each thread; FALSE subtracts one and TRUE adds one,
    // returning the new count.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    // flags starts as 99 so the check below sees GetCursorInfo overwrite it: a count of -1 means
    // hidden, flags 0.
    CURSORINFO info{sizeof(CURSORINFO), 99, nullptr, {}};
    ASSERT_TRUE(GetCursorInfo(&info));
    EXPECT_EQ(info.flags, 0u);
    int other_counts[2] = {};
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [&] {
            // The other thread counts from its own 0, giving 1 and 2, while this thread stays at
            // -1.
            other_counts[0] = ShowCursor(TRUE);
            other_counts[1] = ShowCursor(TRUE);
            return DWORD{0};
        },
        0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(other_counts[0], 1);
    EXPECT_EQ(other_counts[1], 2);
    // From -1 one TRUE reaches 0, and a count of 0 or more shows the cursor.
    EXPECT_EQ(ShowCursor(TRUE), 0);
    ASSERT_TRUE(GetCursorInfo(&info));
    EXPECT_EQ(info.flags, CURSOR_SHOWING);
    EXPECT_EQ(info.hCursor, Numbered(32512));
}

TEST_F(CursorTest, TheDefaultWindowProcedureSetsTheClassCursor) {
    WNDCLASSA fields{
        0,       DefWindowProcA, 0,           0, nullptr, nullptr, LoadCursor(nullptr, IDC_IBEAM),
        nullptr, nullptr,        "CursorTest"};
    ASSERT_NE(RegisterClassA(&fields), 0);
    const HWND window = CreateWindowExA(0, "CursorTest", "", WS_OVERLAPPED, 10, 10, 100, 80,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Hit-test code 1 is HTCLIENT: over the client area the default procedure sets the class
    // cursor (the I-beam, 32513) and answers TRUE.
    EXPECT_EQ(SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 1), TRUE);
    EXPECT_EQ(GetCursor(), Numbered(32513));
    DestroyWindow(window);
}

// What a window record says its surface shows.
HCURSOR ShownCursor(HWND handle) {
    // The window record is looked up first and read under the directory's lock; 0xDEAD stands for
    // no record and matches none of the cursors expected.
    auto& directory = ui::WindowDirectory::Get();
    const auto window = directory.Find(handle);
    std::lock_guard held(directory.mutex());
    return window != nullptr ? window->cursor : Numbered(0xDEAD);
}

TEST_F(CursorTest, SetCursorShowsInTheThreadsWindowUnderThePointer) {
    // A display layout gives the process a screen for SetCursorPos to place the pointer on.
    SetProcessDisplayLayout(*process_, DefaultDisplayLayout());
    WNDCLASSA fields{0,       DefWindowProcA, 0,       0,       nullptr,
                     nullptr, nullptr,        nullptr, nullptr, "CursorShown"};
    ASSERT_NE(RegisterClassA(&fields), 0);
    const HWND window = CreateWindowExA(0, "CursorShown", "", WS_OVERLAPPED | WS_VISIBLE, 10, 10,
                                        100, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // (50, 50) lies inside the window's rectangle, 10..110 by 10..90, so the thread's SetCursor
    // reaches its record.
    ASSERT_TRUE(SetCursorPos(50, 50));
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    EXPECT_EQ(ShownCursor(window), Numbered(32514));
    // With the pointer elsewhere the window keeps what it shows.
    ASSERT_TRUE(SetCursorPos(300, 300));
    SetCursor(LoadCursor(nullptr, IDC_CROSS));
    EXPECT_EQ(ShownCursor(window), Numbered(32514));
    DestroyWindow(window);
}

TEST_F(CursorTest, CursorFilesAndTheirFailures) {
    // Distinct hot spots, (5, 7) for the plain file and (3, 4) inside the animated one, show which
    // picture was read.
    WriteFile("C:\\red.cur", CursorFile(5, 7));
    WriteFile("C:\\red.ani", AnimatedFile(CursorFile(3, 4)));
    WriteFile("C:\\bad.cur", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'u', 'r', 's', 'o', 'r'});
    WriteFile("C:\\empty.ani", AnimatedFile({}));

    const struct {
        const char* path;
        POINT hot_spot;
    } loaded[] = {{"C:\\red.cur", {5, 7}}, {"C:\\red.ani", {3, 4}}};
    for (const auto& c : loaded) {
        const HCURSOR cursor = LoadCursorFromFile(c.path);
        ASSERT_NE(cursor, nullptr) << c.path;
        EXPECT_EQ(HotSpot(cursor).x, c.hot_spot.x) << c.path;
        EXPECT_EQ(HotSpot(cursor).y, c.hot_spot.y) << c.path;
        const QImage image = ui::IconImage(cursor);
        // (20, 20) lies in the red part, (2, 2) in the transparent 8 x 8 square.
        EXPECT_EQ(image.pixel(20, 20), kRed) << c.path;
        EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << c.path;
        EXPECT_TRUE(DestroyCursor(cursor)) << c.path;
    }
    const struct {
        const char* path;
        DWORD error;
    } failing[] = {{"C:\\missing.cur", ERROR_FILE_NOT_FOUND},
                   {"C:\\bad.cur", ERROR_INVALID_DATA},
                   {"C:\\empty.ani", ERROR_INVALID_DATA}};
    for (const auto& c : failing) {
        SetLastError(0);
        EXPECT_EQ(LoadCursorFromFile(c.path), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(CursorTest, SystemCursorsOutliveDestroyCursorAndCopiesDoNot) {
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    // Destroying a system cursor reports success, yet its picture stays, as the black tip read
    // just after shows.
    EXPECT_TRUE(DestroyCursor(arrow));
    EXPECT_EQ(ui::IconImage(arrow).pixel(0, 0), kBlack);
    // A copy is a new handle of its own, so a second DestroyCursor of it fails with
    // ERROR_INVALID_CURSOR_HANDLE.
    const HCURSOR copy = CopyCursor(arrow);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, arrow);
    EXPECT_EQ(ui::IconImage(copy).pixel(0, 0), kBlack);
    EXPECT_TRUE(DestroyCursor(copy));
    SetLastError(0);
    EXPECT_FALSE(DestroyCursor(copy));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
}

TEST_F(CursorTest, SetSystemCursorReplacesWaitAndTheSettingsPutItBack) {
    WriteFile("C:\\red.cur", CursorFile(5, 7));
    const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    // The middle pixel of the system's own wait picture, to compare with once the settings restore
    // it.
    const QRgb plain_middle = ui::IconImage(wait).pixel(16, 16);

    // The replacement is used up and shows under the wait cursor's number.
    const HCURSOR red = LoadCursorFromFile("C:\\red.cur");
    ASSERT_NE(red, nullptr);
    // SetSystemCursor takes over the red handle, which is why destroying it afterwards fails; the
    // wait cursor keeps its number 32514 while showing red with the file's (5, 7) hot spot.
    ASSERT_TRUE(SetSystemCursor(red, OCR_WAIT));
    SetLastError(0);
    EXPECT_FALSE(DestroyCursor(red));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT), Numbered(32514));
    EXPECT_EQ(ui::IconImage(wait).pixel(20, 20), kRed);
    EXPECT_EQ(HotSpot(wait).x, 5);
    EXPECT_EQ(HotSpot(wait).y, 7);

    // An empty setting: the system's own picture again.
    SetCursorSetting("Wait", "");
    // SPI_SETCURSORS reads the user's Control Panel\Cursors values; an empty Wait value gives the
    // system's picture and its (16, 16) hot spot back.
    ASSERT_TRUE(SystemParametersInfo(SPI_SETCURSORS, 0, nullptr, 0));
    EXPECT_EQ(ui::IconImage(wait).pixel(16, 16), plain_middle);
    EXPECT_EQ(HotSpot(wait).x, 16);
    EXPECT_EQ(HotSpot(wait).y, 16);

    // A file named in the settings.
    SetCursorSetting("Wait", "C:\\red.cur");
    ASSERT_TRUE(SystemParametersInfo(SPI_SETCURSORS, 0, nullptr, 0));
    EXPECT_EQ(ui::IconImage(wait).pixel(20, 20), kRed);
    EXPECT_EQ(HotSpot(wait).x, 5);
    // Reloading touches only the cursors whose settings name a file; the arrow keeps its black
    // tip.
    EXPECT_EQ(ui::IconImage(LoadCursor(nullptr, IDC_ARROW)).pixel(0, 0), kBlack);

    // The table is this OS process's: leave the system's pictures for the other tests.
    SetCursorSetting("Wait", "");
    // The replaced table lasts for the whole OS process, so the wait cursor is put back before the
    // next test runs.
    ASSERT_TRUE(SystemParametersInfo(SPI_SETCURSORS, 0, nullptr, 0));
    EXPECT_EQ(HotSpot(wait).x, 16);
}

}  // namespace
}  // namespace win
