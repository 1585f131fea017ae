// Windows on the virtual clock: creation and destruction in the platform's message order,
// finding windows of another process, the z-order, positions on a display layout, painting
// across threads, injected input, capture, surfaces and a window's pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/message_api.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"
#include "platform/win32/display.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

// Rectangles compare field by field (found by argument lookup: RECT is a global type).
static bool operator==(const RECT& a, const RECT& b) {
    // Equal only when all four edges match; EXPECT_EQ uses this for single RECTs and for the
    // vectors of them that FakeScreen records.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace win {
namespace {

using std::chrono::milliseconds;

// What the recording procedure saw: "title MESSAGE" entries, for the messages named below.
std::vector<std::string> journal;
// The window procedures' answers to WM_NCCREATE and WM_CREATE (the refusal tests).
LRESULT nccreate_answer = TRUE;
// WM_CREATE's answer: 0 lets creation go on and -1 refuses it. The fixture's constructor resets
// both answers, so one test's refusal never reaches the next.
LRESULT create_answer = 0;

// Gives "?" for a handle the directory no longer knows. Find runs before the directory's mutex is
// taken, and the title is read while the mutex is held.
std::string TitleOf(HWND window) {
    const auto found = ui::WindowDirectory::Get().Find(window);
    if (found == nullptr) return "?";
    std::lock_guard held(ui::WindowDirectory::Get().mutex());
    return found->title;
}

// Built once on first use. WM_SIZE and WM_MOVE are left out because Recording writes them with
// their values.
const std::map<UINT, const char*>& Recorded() {
    static const std::map<UINT, const char*> names{
        {WM_NCCREATE, "NCCREATE"}, {WM_CREATE, "CREATE"},
        {WM_DESTROY, "DESTROY"},   {WM_NCDESTROY, "NCDESTROY"},
        {WM_SHOWWINDOW, "SHOW"},   {WM_KILLFOCUS, "KILLFOCUS"},
        {WM_SETFOCUS, "SETFOCUS"}, {WM_CAPTURECHANGED, "CAPTURECHANGED"}};
    return names;
}

// Writes the journal entries before it answers. Then WM_NCCREATE goes to DefWindowProcA unless a
// test set a non-TRUE answer, and WM_CREATE always returns create_answer.
LRESULT Recording(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (const auto name = Recorded().find(message); name != Recorded().end())
        journal.push_back(TitleOf(window) + " " + name->second);
    // wParam is the kind of sizing (0 when restored, 2 when maximised in these tests), then the
    // client size: a popup at {10, 20, 110, 70} gives "SIZE 0 100x50".
    if (message == WM_SIZE)
        journal.push_back(TitleOf(window) + " SIZE " + std::to_string(wparam) + " " +
                          std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
    // GET_X_LPARAM and GET_Y_LPARAM keep the sign, so a client origin left of or above the primary
    // monitor prints as "-1277,-178" and not as a large unsigned number.
    if (message == WM_MOVE)
        journal.push_back(TitleOf(window) + " MOVE " + std::to_string(GET_X_LPARAM(lparam)) + "," +
                          std::to_string(GET_Y_LPARAM(lparam)));
    // A TRUE answer goes on to DefWindowProcA below, and any other answer is returned at once,
    // which refuses the creation.
    if (message == WM_NCCREATE && nccreate_answer != TRUE) return nccreate_answer;
    if (message == WM_CREATE) return create_answer;
    return DefWindowProcA(window, message, wparam, lparam);
}

// A paint procedure: notes the rectangle BeginPaint hands it, whether it must erase, and the
// thread it runs on.
DWORD paint_thread = 0;
// Every message but WM_PAINT goes to DefWindowProcA. Calling BeginPaint and EndPaint in pairs is
// what validates the update area, so a second WM_PAINT does not follow.
LRESULT Painting(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return DefWindowProcA(window, message, wparam, lparam);
    PAINTSTRUCT paint{};
    BeginPaint(window, &paint);
    const RECT& r = paint.rcPaint;
    journal.push_back(TitleOf(window) + " PAINT " + std::to_string(r.left) + "," +
                      std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                      std::to_string(r.bottom) + (paint.fErase ? " erase" : ""));
    // The cross-thread test compares this with its own thread to show where the paint ran.
    paint_thread = GetCurrentThreadId();
    EndPaint(window, &paint);
    return 0;
}

// A screen that records what it is told.
struct FakeScreen {
    // The number of Create calls, that is, the surfaces made.
    int surfaces = 0;
    // The state each surface was created with, followed by every later Update, in order.
    std::vector<ui::SurfaceState> updates;
    // Only the dirty rectangle of each Present; the pixels are not kept.
    std::vector<RECT> presented;
    // Kept so a test can feed input in after the window's process has gone.
    std::shared_ptr<ui::SurfaceInput> input;  // the last surface's
};
class FakeSurface final : public ui::WindowSurface {
  public:
    explicit FakeSurface(FakeScreen* screen) : screen_(screen) {}
    void Update(const ui::SurfaceState& state) override { screen_->updates.push_back(state); }
    void Present(const QImage& /*pixels*/, const RECT& dirty) override {
        screen_->presented.push_back(dirty);
    }

  private:
    // Not owned: it points to the test's FakeScreen.
    FakeScreen* screen_;
};
class FakeFactory final : public ui::SurfaceFactory {
  public:
    explicit FakeFactory(FakeScreen* screen) : screen_(screen) {}
    // Counts the surface, keeps its input and records its first state as an update. Later Update
    // calls therefore append to the same list, and updates.back() is always the latest state.
    std::unique_ptr<ui::WindowSurface> Create(const ui::SurfaceState& state,
                                              std::shared_ptr<ui::SurfaceInput> input) override {
        ++screen_->surfaces;
        screen_->input = std::move(input);
        screen_->updates.push_back(state);
        return std::make_unique<FakeSurface>(screen_);
    }

  private:
    FakeScreen* screen_;
};

// Each test gets a new TestMachine and one user process. scope_ makes the test's calls act as that
// process, so windows and classes belong to it.
class WindowTest : public ::testing::Test {
  protected:
    // The journal and the two answers are globals that outlive each test, so they are reset here.
    // The members are already built when this runs, so *process_ is valid.
    WindowTest() {
        journal.clear();
        nccreate_answer = TRUE;
        create_answer = 0;
        SetProcessDisplayLayout(*process_, DefaultDisplayLayout());
    }

    // The fields follow WNDCLASSA's order: style, procedure, two zero extra-byte counts, no
    // instance, icon or cursor, the brush, no menu, then the name. It returns RegisterClassA's
    // atom, which is 0 on failure.
    ATOM Class(const char* name, WNDPROC procedure, UINT style = 0, HBRUSH background = nullptr) {
        WNDCLASSA fields{style,   procedure, 0,          0,       nullptr,
                         nullptr, nullptr,   background, nullptr, name};
        return RegisterClassA(&fields);
    }
    // Turns the edges of a rectangle into the position and size CreateWindowExA takes. parent is
    // also how a popup gets its owner.
    HWND Make(const char* class_name, const char* title, DWORD style, RECT rect,
              HWND parent = nullptr, DWORD ex_style = 0) {
        return CreateWindowExA(ex_style, class_name, title, style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                               nullptr, nullptr);
    }
    // The machine's top-level windows from the top.
    static std::vector<HWND> ZOrder() {
        // Walks down from the topmost window through GW_HWNDNEXT, so the first entry is the top.
        std::vector<HWND> order;
        for (HWND at = GetTopWindow(nullptr); at != nullptr; at = GetWindow(at, GW_HWNDNEXT))
            order.push_back(at);
        return order;
    }
    // The calling thread's mouse messages waiting now: "message x,y wparam".
    static std::vector<std::string> MouseMessages() {
        // Removes messages from WM_MOUSEMOVE (512) to WM_MBUTTONUP (519), printed in decimal.
        // wParam holds the buttons still down: 1 for the left button, 2 for the right and 3 for
        // both.
        std::vector<std::string> taken;
        MSG message{};
        while (PeekMessageA(&message, nullptr, WM_MOUSEMOVE, WM_MBUTTONUP, PM_REMOVE))
            taken.push_back(std::to_string(message.message) + " " +
                            std::to_string(GET_X_LPARAM(message.lParam)) + "," +
                            std::to_string(GET_Y_LPARAM(message.lParam)) + " " +
                            std::to_string(message.wParam));
        return taken;
    }
    HANDLE StartThread(std::function<void()> body) {
        // The body is moved into the thread's lambda, which returns 0. The handle must be passed
        // to Join, which waits for the thread and closes the handle.
        return CreateThread(
            nullptr, 0,
            [body = std::move(body)] {
                body();
                return DWORD{0};
            },
            0, nullptr);
    }
    static void Join(HANDLE thread) {
        // A failed ASSERT here ends only Join, not the test that called it.
        ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }

    // Declaration order matters: the machine is built before the process and the scope, and it is
    // destroyed after them.
    testing::TestMachine machine_;
    std::unique_ptr<Process> process_ = machine_.UserProcess();
    ProcessScope scope_{*process_};
};

// --- Life ---------------------------------------------------------------------------------------

TEST_F(WindowTest, CreationAndDestructionSendThePlatformsMessagesInOrder) {
    ASSERT_NE(Class("Recorder", Recording), 0);
    // The class was registered as "Recorder", so this lowercase name shows that class lookup
    // ignores case.
    const HWND top = Make("recorder", "top", WS_POPUP | WS_VISIBLE, {10, 20, 110, 70});
    ASSERT_NE(top, nullptr);
    const HWND child = Make("Recorder", "child", WS_CHILD | WS_VISIBLE, {5, 6, 45, 36}, top);
    // No WS_VISIBLE, so grand, unlike child, gets no SHOW in the journal below.
    const HWND grand = Make("Recorder", "grand", WS_CHILD, {1, 2, 11, 12}, child);
    const HWND owned = Make("Recorder", "owned", WS_POPUP, {0, 0, 10, 10}, child);
    // Only top takes the focus, because it is a visible top-level window. child's 40x30 size comes
    // from {5, 6, 45, 36}, and its MOVE is relative to top's client area.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "top NCCREATE", "top CREATE", "top SHOW", "top SETFOCUS",
                           "top SIZE 0 100x50", "top MOVE 10,20", "child NCCREATE", "child CREATE",
                           "child SHOW", "child SIZE 0 40x30", "child MOVE 5,6", "grand NCCREATE",
                           "grand CREATE", "grand SIZE 0 10x10", "grand MOVE 1,2", "owned NCCREATE",
                           "owned CREATE", "owned SIZE 0 10x10", "owned MOVE 0,0"}));
    // The owner of a window made with a child window as parent is its top-level window.
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetParent(grand), child);

    journal.clear();
    ASSERT_TRUE(DestroyWindow(top));
    // Owned windows go first. Then each window gets DESTROY on the way down its children and
    // NCDESTROY on the way back up, so top's NCDESTROY comes last.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"owned DESTROY", "owned NCDESTROY", "top DESTROY",
                                        "child DESTROY", "grand DESTROY", "grand NCDESTROY",
                                        "child NCDESTROY", "top NCDESTROY"}));
    for (HWND gone : {top, child, grand, owned})
        EXPECT_FALSE(IsWindow(gone));
    // The focus was on top, so destroying it leaves no focus.
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, NoWindowBecomesItsOwnAncestorOrSwitchesBetweenChildAndTopLevel) {
    ASSERT_NE(Class("Plain", DefWindowProcA), 0);
    const HWND top = Make("Plain", "top", WS_POPUP, {0, 0, 100, 100});
    const HWND child = Make("Plain", "child", WS_CHILD, {0, 0, 50, 50}, top);
    const HWND grandchild = Make("Plain", "grandchild", WS_CHILD, {0, 0, 20, 20}, child);
    const HWND owned = Make("Plain", "owned", WS_POPUP, {0, 0, 30, 30}, top);
    ASSERT_EQ(GetWindow(owned, GW_OWNER), top);

    // Making top its own owner, or owned by a window it owns, would form a cycle. Both attempts
    // fail with ERROR_INVALID_PARAMETER and top keeps no owner.
    for (const HWND owner : {top, owned}) {
        SetLastError(0);
        EXPECT_EQ(SetWindowLongA(top, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner)), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(GetWindow(top, GW_OWNER), nullptr);
    }
    // Each of these fails and leaves child under top: a parent that is the window itself or its
    // own descendant, and a null parent, which would make a child window top-level.
    for (const HWND parent : {child, grandchild, HWND{nullptr}}) {
        SetLastError(0);
        EXPECT_EQ(SetParent(child, parent), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(GetParent(child), top);
    }
    // A style change cannot move a window between child and top-level: the WS_CHILD bit keeps its
    // old value and the other bits take the new one. child keeps WS_CHILD and gains WS_POPUP; top
    // drops both WS_CHILD and WS_POPUP and keeps WS_CAPTION.
    SetWindowLongA(child, GWL_STYLE, WS_POPUP);
    SetWindowLongA(top, GWL_STYLE, WS_CHILD | WS_CAPTION);
    EXPECT_EQ(GetWindowLongA(child, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP | WS_CHILD));
    EXPECT_EQ(GetWindowLongA(top, GWL_STYLE), static_cast<LONG_PTR>(WS_CAPTION));
    // The window tree is unchanged, so grandchild's root is still top.
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    DestroyWindow(owned);
    DestroyWindow(top);
}

TEST_F(WindowTest, ARefusedCreationDestroysTheWindowAndGivesNull) {
    struct Case {
        const char* name;
        LRESULT nccreate;
        LRESULT create;
        std::vector<std::string> messages;
    };
    // A -1 answer to WM_CREATE still unwinds through DESTROY. A FALSE answer to WM_NCCREATE skips
    // straight to NCDESTROY.
    const Case cases[] = {
        {"WM_CREATE -1", TRUE, -1, {"w NCCREATE", "w CREATE", "w DESTROY", "w NCDESTROY"}},
        {"WM_NCCREATE FALSE", FALSE, 0, {"w NCCREATE", "w NCDESTROY"}},
    };
    ASSERT_NE(Class("Refusing", Recording), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        nccreate_answer = c.nccreate;
        create_answer = c.create;
        // The refused window never gets SHOW even with WS_VISIBLE, and CreateWindowExA gives null.
        EXPECT_EQ(Make("Refusing", "w", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}), nullptr);
        EXPECT_EQ(journal, c.messages);
        // The refused window is not left where FindWindowA could find it.
        EXPECT_EQ(FindWindowA("Refusing", "w"), nullptr);
    }
}

TEST_F(WindowTest, ClassesAreTheProcessesOwnAndFoundWithoutRegardToCase) {
    ASSERT_NE(Class("Shared Name", Recording), 0);
    SetLastError(0);
    // Only the case differs from the first name, so the names collide.
    EXPECT_EQ(Class("SHARED name", Recording), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    SetLastError(0);
    EXPECT_EQ(Make("No Such Class", "x", WS_POPUP, {0, 0, 1, 1}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    // Classes belong to the process that registers them: process 1001 cannot see "Shared Name" and
    // can register its own class with that name.
    auto other = machine_.UserProcess(1001);
    ProcessScope in_other(*other);
    WNDCLASSA info{};
    SetLastError(0);
    EXPECT_FALSE(GetClassInfoA(nullptr, "Shared Name", &info));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_NE(Class("Shared Name", Recording), 0);
}

TEST_F(WindowTest, FindWindowFindsHiddenWindowsOfAnotherProcess) {
    auto other = machine_.UserProcess(1001);
    HWND secret = nullptr;
    {
        // The class and the window are made while process 1001 is current, so both belong to it.
        ProcessScope in_other(*other);
        ASSERT_NE(Class("Hidden Class", Recording), 0);
        secret = Make("Hidden Class", "Secret", WS_POPUP, {0, 0, 10, 10});
        ASSERT_NE(secret, nullptr);
    }
    // Class and title are each matched without regard to case, and a hidden window is found too.
    EXPECT_EQ(FindWindowA("hidden class", nullptr), secret);
    EXPECT_EQ(FindWindowA(nullptr, "SECRET"), secret);
    EXPECT_EQ(FindWindowA("Hidden Class", "Secret"), secret);
    EXPECT_EQ(FindWindowA("Hidden Class", "Other"), nullptr);
    EXPECT_FALSE(IsWindowVisible(secret));
    DWORD process_id = 0;
    GetWindowThreadProcessId(secret, &process_id);
    EXPECT_EQ(process_id, other->id());
    // Another process's title comes from the window's record, with no message to it.
    journal.clear();
    char title[16] = {};
    // The count excludes the terminating null: "Secret" has 6 characters.
    EXPECT_EQ(GetWindowTextA(secret, title, sizeof(title)), 6);
    EXPECT_STREQ(title, "Secret");
    EXPECT_TRUE(journal.empty());
    // A process that ends takes its windows with it.
    other.reset();
    EXPECT_FALSE(IsWindow(secret));
    EXPECT_EQ(FindWindowA("Hidden Class", nullptr), nullptr);
}

// --- Z-order and positions
// -------------------------------------------------------------------------

TEST_F(WindowTest, TopMostWindowsStayAboveAndOwnedWindowsAboveTheirOwner) {
    ASSERT_NE(Class("Plain", DefWindowProcA), 0);
    const RECT r{0, 0, 10, 10};
    const HWND a = Make("Plain", "a", WS_POPUP, r);
    const HWND b = Make("Plain", "b", WS_POPUP, r, nullptr, WS_EX_TOPMOST);
    const HWND c = Make("Plain", "c", WS_POPUP, r);
    const HWND d = Make("Plain", "d", WS_POPUP, r, a);  // owned by a
    // b is top-most. d, being owned, sits just above its owner's band, and windows made later come
    // above earlier ones, so c is above a.
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, d, c, a}));

    // BringWindowToTop moves a to the top of the normal band, and d, which it owns, moves with it
    // and stays above it.
    ASSERT_TRUE(BringWindowToTop(a));  // below the top-most band, its owned window above it
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, d, a, c}));

    // HWND_TOPMOST sets WS_EX_TOPMOST on c and puts it above b.
    ASSERT_TRUE(SetWindowPos(c, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{c, b, d, a}));
    EXPECT_EQ(GetWindowLongA(c, GWL_EXSTYLE) & WS_EX_TOPMOST, static_cast<LONG_PTR>(WS_EX_TOPMOST));

    // Clearing the flag keeps b where it was, which is now the top of the normal band.
    ASSERT_TRUE(SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{c, b, d, a}));
    EXPECT_EQ(GetWindowLongA(b, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // HWND_BOTTOM sends b below everything, while a stays under its owned d.
    ASSERT_TRUE(SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{c, d, a, b}));
    // Inserting a after a top-most window moves it into the top-most band. d moves with it and
    // takes WS_EX_TOPMOST, as the last check shows.
    ASSERT_TRUE(SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));  // after c: top-most
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{c, d, a, b}));
    EXPECT_EQ(GetWindowLongA(d, GWL_EXSTYLE) & WS_EX_TOPMOST, static_cast<LONG_PTR>(WS_EX_TOPMOST));
}

TEST_F(WindowTest, MaximisedFillsTheWorkAreaOfItsMonitorLeftOfThePrimary) {
    // The second monitor is left of and above the primary; its work area stops 24 pixels short of
    // its desktop's bottom.
    DisplayLayout layout = DefaultDisplayLayout();  // 1024x768 at 0,0, taskbar 28
    MonitorLayout left;
    left.device_name = "\\\\.\\Display2";
    left.desktop = RECT{-1280, -200, 0, 824};
    left.work_area = RECT{-1280, -200, 0, 800};
    layout.monitors.push_back(left);
    ASSERT_EQ(SetProcessDisplayLayout(*process_, layout), LayoutError::kNone);
    ASSERT_NE(Class("Frame", Recording), 0);
    // An overlapped window: a 3-pixel fixed frame and a 19-pixel caption around its client area.
    const HWND window = Make("Frame", "f", WS_OVERLAPPED, {-900, 100, -500, 400});
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect, (RECT{-900, 100, -500, 400}));
    ASSERT_TRUE(GetClientRect(window, &rect));
    // The client area is the frame size less the edges: 400 - 3 - 3 = 394 wide, 300 - 3 - 19 - 3 =
    // 275 tall.
    EXPECT_EQ(rect, (RECT{0, 0, 394, 275}));
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(window, &origin));
    // -900 + 3 = -897, and 100 + 3 + 19 = 122.
    EXPECT_EQ(origin.x, -897);
    EXPECT_EQ(origin.y, 122);

    journal.clear();
    // FALSE because the window was hidden before this call.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWMAXIMIZED));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    // The maximised frame is exactly the left monitor's work area. Its client area is 1280 - 6 =
    // 1274 by 1000 - 25 = 975, at -1280 + 3 and -200 + 22, which gives the SIZE and MOVE below.
    EXPECT_EQ(rect, (RECT{-1280, -200, 0, 800}));
    EXPECT_TRUE(IsZoomed(window));
    EXPECT_EQ(journal, (std::vector<std::string>{"f SHOW", "f SETFOCUS", "f SIZE 2 1274x975",
                                                 "f MOVE -1277,-178"}));

    journal.clear();
    // TRUE this time because the window was visible before the call, and it gets back its earlier
    // rectangle.
    EXPECT_TRUE(ShowWindow(window, SW_RESTORE));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect, (RECT{-900, 100, -500, 400}));
    EXPECT_EQ(journal, (std::vector<std::string>{"f SIZE 0 394x275", "f MOVE -897,122"}));

    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL),
              MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
    EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 3);

    // The new rect -30..90 by -20..40 covers 30x60 = 1800 pixels of the left monitor and 90x40 =
    // 3600 of the primary, so the primary is chosen.
    ASSERT_TRUE(SetWindowPos(window, nullptr, -30, -20, 120, 60, SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL),
              MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect, (RECT{-30, -20, 90, 40}));  // more of it on the primary
    // The left and top edges are inside the window and the right and bottom edges are not, so
    // 90,40 finds nothing.
    EXPECT_EQ(WindowFromPoint(POINT{-30, -20}), window);
    EXPECT_EQ(WindowFromPoint(POINT{90, 40}), nullptr);
}

// --- Painting ----------------------------------------------------------------------------------

TEST_F(WindowTest, InvalidateFromAnotherThreadPaintsOnTheWindowsThread) {
    ASSERT_NE(Class("Painted", Painting), 0);
    const HWND window = Make("Painted", "p", WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    // This clears the paint that showing the window queued, so only the worker's invalidation is
    // left.
    ASSERT_TRUE(UpdateWindow(window));  // what showing it asked for
    journal.clear();
    const HANDLE worker = StartThread([&] {
        const RECT first{10, 20, 30, 40}, second{50, 5, 60, 15};
        // Only the second rectangle asks for erasing.
        InvalidateRect(window, &first, FALSE);
        InvalidateRect(window, &second, TRUE);
    });
    Join(worker);
    MSG message{};
    // The paint is queued on this thread, the window's own, and not on the worker that invalidated
    // it.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_EQ(message.hwnd, window);
    DispatchMessageA(&message);
    // The union of the two rectangles, with left min(10, 50), top min(5, 20), right max(30, 60)
    // and bottom max(40, 15). The erase flag is set because one of the two requests asked for it.
    EXPECT_EQ(journal, (std::vector<std::string>{"p PAINT 10,5,60,40 erase"}));
    EXPECT_EQ(paint_thread, GetCurrentThreadId());
    // BeginPaint validated everything, so no second paint is pending.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
}

TEST_F(WindowTest, BeginPaintDrawsOnlyInsideTheUpdateOfTheChildWindow) {
    // The class brush erases what BeginPaint hands out, so the erased pixels show the clip.
    ASSERT_NE(Class("Host", DefWindowProcA), 0);
    // COLOR_WINDOW + 1 is the class brush that fills the erased part white.
    ASSERT_NE(Class("White", Painting, 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)), 0);
    const HWND top = Make("Host", "host", WS_POPUP | WS_VISIBLE, {100, 100, 300, 200});
    const HWND child = Make("White", "c", WS_CHILD | WS_VISIBLE, {10, 10, 60, 40}, top);
    ValidateRect(top, nullptr);
    ValidateRect(child, nullptr);
    const RECT part{5, 5, 100, 100};
    // The rectangle {5, 5, 100, 100} is cut to the child's 50x30 client area, which gives
    // 5,5,50,30. No " erase" appears because BeginPaint has already erased with the class brush.
    ASSERT_TRUE(InvalidateRect(child, &part, TRUE));
    ASSERT_TRUE(UpdateWindow(child));
    EXPECT_EQ(journal, (std::vector<std::string>{"c PAINT 5,5,50,30"}));
    const QImage image = ui::WindowImage(top);
    ASSERT_EQ(image.size(), QSize(200, 100));
    // The child's origin 10,10 plus its 5,5 gives 15,15 in the top-level image, and its last pixel
    // 49,29 gives 59,39.
    EXPECT_EQ(image.pixel(15, 15), 0xFFFFFFFFu);  // the child's 5,5
    EXPECT_EQ(image.pixel(59, 39), 0xFFFFFFFFu);  // its last pixel
    // Just left of the update area, just right of the child and just below it: each pixel keeps
    // the face colour, so nothing was drawn outside the update.
    EXPECT_EQ(image.pixel(14, 15), ui::kFaceColour);
    EXPECT_EQ(image.pixel(60, 39), ui::kFaceColour);
    EXPECT_EQ(image.pixel(15, 40), ui::kFaceColour);
}

TEST_F(WindowTest, AWindowsPngReadsBackWithItsPixels) {
    ASSERT_NE(Class("Png", DefWindowProcA, 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)), 0);
    const HWND window = Make("Png", "png", WS_OVERLAPPED | WS_VISIBLE, {0, 0, 40, 50});
    ASSERT_TRUE(UpdateWindow(window));
    // Each test ends by removing the file it wrote to the temporary directory.
    const auto path = (std::filesystem::temp_directory_path() / "qvx_window_test.png").string();
    ASSERT_TRUE(ui::SaveWindowImage(window, path));
    QImage read(QString::fromStdString(path));
    std::filesystem::remove(path);
    ASSERT_EQ(read.size(), QSize(40, 50));
    // The client area starts at 3,22, after the 3-pixel frame and the 19-pixel caption, so 2,22 is
    // still frame.
    EXPECT_EQ(read.pixel(3, 22), 0xFFFFFFFFu);      // the client area's corner
    EXPECT_EQ(read.pixel(2, 22), ui::kFaceColour);  // the frame
}

TEST_F(WindowTest, AHiddenWindowOrOneUnderAHiddenParentDrawsNothing) {
    // Each context fills its whole area red; the top-level window's image must not change.
    struct Case {
        const char* name;
        DWORD top_style;
        DWORD parent_style;  // 0: the drawing window is the top-level window's child itself
        DWORD style;
        QPoint inside;  // a pixel of the drawing window's client area, in the top-level image
    };
    // The drawing window is at 10,10 in its parent. Under the 5,5 parent, its client pixel 10,10
    // falls at 20,20 in the top-level image.
    const Case cases[] = {
        {"hidden child", WS_VISIBLE, 0, 0, QPoint(15, 15)},
        {"child of a hidden child", WS_VISIBLE, WS_CHILD, WS_VISIBLE, QPoint(20, 20)},
        {"child of a hidden top-level window", 0, 0, WS_VISIBLE, QPoint(15, 15)},
    };
    ASSERT_NE(Class("Plain", DefWindowProcA), 0);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND top = Make("Plain", "top", WS_POPUP | c.top_style, {0, 0, 100, 80});
        HWND parent = top;
        if (c.parent_style != 0)
            parent = Make("Plain", "parent", WS_CHILD | c.parent_style, {5, 5, 60, 60}, top);
        const HWND window = Make("Plain", "w", WS_CHILD | c.style, {10, 10, 40, 40}, parent);
        // The check covers both a client-area DC and a whole-window DC.
        for (const bool whole : {false, true}) {
            const HDC dc = whole ? GetWindowDC(window) : GetDC(window);
            ASSERT_NE(dc, nullptr);
            const RECT all{0, 0, 30, 30};
            FillRect(dc, &all, red);
            // ReleaseDC returns 1 for a DC it has released.
            EXPECT_EQ(ReleaseDC(window, dc), 1);
            EXPECT_EQ(ui::WindowImage(top).pixel(c.inside), ui::kFaceColour) << whole;
        }
        // Destroying the top-level window takes its children with it, so the next case starts with
        // no windows left.
        ASSERT_TRUE(DestroyWindow(top));
    }
    DeleteObject(red);
}

TEST_F(WindowTest, ChildrenOfAClipChildrenParentArePaintedAgainWithIt) {
    // The parent's erase covers its children's pixels too, so they must paint over it after.
    ASSERT_NE(Class("Plain", DefWindowProcA), 0);
    // With WS_CLIPCHILDREN on top, invalidating top also invalidates the part of child under the
    // invalid rectangle.
    const HWND top = Make("Plain", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 100, 80});
    const HWND child = Make("Plain", "child", WS_CHILD | WS_VISIBLE, {10, 20, 40, 50}, top);
    ValidateRect(top, nullptr);
    ValidateRect(child, nullptr);
    const RECT part{0, 0, 30, 40};
    ASSERT_TRUE(InvalidateRect(top, &part, TRUE));
    RECT update{};
    // The parent's 0..30 by 0..40 meets the child at 10..30 by 20..40, which is 0..20 by 0..20 in
    // child coordinates.
    EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.right, 20);
    EXPECT_EQ(update.bottom, 20);
}

// --- Surfaces ---------------------------------------------------------------------------------

TEST_F(WindowTest, ClassCursorSwapReachesTheSurfaceAndGoesBack) {
    FakeScreen screen;
    // Surfaces for this process now come from the fake, which records into screen.
    ui::SetSurfaceFactory(*process_, std::make_shared<FakeFactory>(&screen));
    const auto arrow = reinterpret_cast<HCURSOR>(0x7F00);
    const auto cross = reinterpret_cast<HCURSOR>(0x7F03);
    WNDCLASSA fields{0,       DefWindowProcA, 0,     0,
                     nullptr, nullptr,        arrow, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                     nullptr, "Cur"};
    ASSERT_NE(RegisterClassA(&fields), 0);
    const HWND window = Make("Cur", "cur", WS_POPUP, {0, 0, 10, 10});
    // Creating a hidden window makes no surface yet.
    EXPECT_EQ(screen.surfaces, 0);  // made when first shown
    ShowWindow(window, SW_SHOW);
    EXPECT_EQ(screen.surfaces, 1);
    ASSERT_FALSE(screen.updates.empty());
    EXPECT_EQ(screen.updates.back().cursor, arrow);
    EXPECT_TRUE(screen.updates.back().visible);

    // SetClassLongA returns the cursor it replaced, and the change reaches the surface as a new
    // Update.
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(cross)),
              reinterpret_cast<LONG_PTR>(arrow));
    EXPECT_EQ(GetClassLongA(window, GCL_HCURSOR), reinterpret_cast<LONG_PTR>(cross));
    EXPECT_EQ(screen.updates.back().cursor, cross);
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(arrow)),
              reinterpret_cast<LONG_PTR>(cross));
    EXPECT_EQ(screen.updates.back().cursor, arrow);

    // A paint is presented: the touched part of the image.
    screen.presented.clear();
    ASSERT_TRUE(UpdateWindow(window));
    // One paint presents the whole 10x10 window as its dirty rectangle.
    EXPECT_EQ(screen.presented, (std::vector<RECT>{{0, 0, 10, 10}}));
}

TEST_F(WindowTest, TheInputASurfaceKeepsDoesNothingOnceItsProcessEnded) {
    FakeScreen screen;
    std::unique_ptr<Process> other = machine_.UserProcess();
    {
        ProcessScope in_other(*other);
        // The factory, and so the surface's input, belongs to the other process.
        ui::SetSurfaceFactory(*other, std::make_shared<FakeFactory>(&screen));
        ASSERT_NE(Class("Kept", DefWindowProcA), 0);
        ASSERT_NE(Make("Kept", "kept", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}), nullptr);
    }
    ASSERT_NE(screen.input, nullptr);
    POINT before{};
    ASSERT_TRUE(GetCursorPos(&before));
    other.reset();  // the screen still holds the process's input entry
    // A move of 7,9 from the current position would show if the input still acted.
    screen.input->Mouse(
        ui::MouseInput{ui::MouseAction::kMove, POINT{before.x + 7, before.y + 9}, nullptr});
    POINT after{};
    ASSERT_TRUE(GetCursorPos(&after));
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
}

// --- Other processes through the broker -------------------------------------------------------

// A broker that records what it hears (each state once, as it changes) and knows one window of
// another OS process.
class FakeBroker final : public ui::RemoteWindows {
  public:
    // Gives a block of 16 handles starting at 0x300000; the first window made takes the first of
    // them.
    std::uint32_t AllocateHandleBlock(std::uint32_t* count) override {
        *count = 16;
        return 0x300000;
    }
    void Publish(const ui::WindowEntry& entry) override {
        Note("publish " + entry.class_name + " " + entry.title +
             (entry.visible ? " visible" : " hidden"));
    }
    void Withdraw(HWND /*window*/) override { Note("withdraw"); }
    // Only far is reported, and Find below knows no other window.
    std::vector<ui::WindowEntry> TopLevelWindows() override { return {far}; }
    std::optional<ui::WindowEntry> Find(HWND window) override {
        if (window == far.window) return far;
        return std::nullopt;
    }
    // Sending gives no pending send and posting fails: this broker knows far's record but carries
    // no messages.
    std::shared_ptr<ui::PendingSend> Send(HWND, UINT, WPARAM, LPARAM, DWORD) override {
        return nullptr;
    }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return false; }

    std::vector<std::string> log;
    // far's record gives 77 as its process id and 78 as its thread id, which the test reads back
    // through GetWindowThreadProcessId.
    ui::WindowEntry far{reinterpret_cast<HWND>(0x500000),
                        "Remote Class",
                        "Far",
                        77,
                        78,
                        WS_POPUP,
                        0,
                        RECT{0, 0, 5, 5},
                        true};

  private:
    // An entry equal to the one just before it is dropped, so a state published twice in a row
    // appears once.
    void Note(const std::string& entry) {
        if (log.empty() || log.back() != entry) log.push_back(entry);
    }
};

TEST_F(WindowTest, TopLevelWindowsArePublishedAndOtherProcessesFoundThroughTheBroker) {
    auto broker = std::make_shared<FakeBroker>();
    ui::WindowDirectory::Get().SetRemote(broker);
    ASSERT_NE(Class("Near", DefWindowProcA), 0);
    const HWND window = Make("Near", "one", WS_POPUP, {0, 0, 10, 10});
    // The window's handle comes from the broker's block, not from a local counter.
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x300000));  // from the broker's block
    ASSERT_TRUE(SetWindowTextA(window, "two"));
    ShowWindow(window, SW_SHOWNA);

    const HWND far = broker->far.window;
    // Remote names are matched without regard to case, as local ones are.
    EXPECT_EQ(FindWindowA("remote CLASS", nullptr), far);
    EXPECT_EQ(FindWindowA(nullptr, "far"), far);
    EXPECT_TRUE(IsWindow(far));
    char title[8] = {};
    EXPECT_EQ(GetWindowTextA(far, title, sizeof(title)), 3);
    EXPECT_STREQ(title, "Far");
    DWORD process_id = 0;
    EXPECT_EQ(GetWindowThreadProcessId(far, &process_id), 78u);
    EXPECT_EQ(process_id, 77u);

    ASSERT_TRUE(DestroyWindow(window));
    ui::WindowDirectory::Get().SetRemote(nullptr);
    // The record is published when the window is created, again for the new title, then when it is
    // shown. Destroying the window publishes it hidden before withdrawing it.
    EXPECT_EQ(broker->log, (std::vector<std::string>{
                               "publish Near one hidden", "publish Near two hidden",
                               "publish Near two visible", "publish Near two hidden", "withdraw"}));
}

// --- Input ------------------------------------------------------------------------------------

TEST_F(WindowTest, InjectedClicksArriveInClientCoordinates) {
    ASSERT_NE(Class("Clicks", DefWindowProcA), 0);
    // Client area at 103,72: a 3-pixel frame and a 19-pixel caption.
    const HWND window = Make("Clicks", "k", WS_OVERLAPPED | WS_VISIBLE, {100, 50, 400, 250});
    ASSERT_NE(window, nullptr);
    ui::InjectMouse({ui::MouseAction::kMove, {110, 80}, nullptr});
    ui::InjectMouse({ui::MouseAction::kLeftDown, {110, 80}, nullptr});
    // Right down at 8,8 with wParam 3, because the left button is also down; the later left up at
    // 9,9 has wParam 2.
    ui::InjectMouse({ui::MouseAction::kRightDown, {111, 80}, nullptr});
    ui::InjectMouse({ui::MouseAction::kLeftUp, {112, 81}, nullptr});
    // y = 60 is above the client area's top at 72, so this press makes no client mouse message.
    ui::InjectMouse({ui::MouseAction::kLeftDown, {105, 60}, nullptr});  // on the caption
    EXPECT_EQ(MouseMessages(),
              (std::vector<std::string>{"512 7,8 0", "513 7,8 1", "516 8,8 3", "514 9,9 2"}));
    // The right up carries wParam 1 because the caption press left the left button down.
    ui::InjectMouse({ui::MouseAction::kRightUp, {111, 80}, nullptr});
    ui::InjectMouse({ui::MouseAction::kLeftUp, {105, 60}, nullptr});
    // The left button pressed on the caption is still down.
    EXPECT_EQ(MouseMessages(), (std::vector<std::string>{"517 8,8 1"}));
    // A disabled window gets no mouse messages.
    EnableWindow(window, FALSE);
    ui::InjectMouse({ui::MouseAction::kMove, {110, 80}, nullptr});
    EXPECT_TRUE(MouseMessages().empty());
}

TEST_F(WindowTest, ASecondPressIsADoubleClickOnlyForItsClassesInTimeAndPlace) {
    struct Case {
        const char* name;
        UINT class_style;
        int after_ms;
        POINT second;
        UINT message;
    };
    // The first press at 110,80; the layout's double click: 500 ms, 4x4 pixels.
    const Case cases[] = {
        {"close and soon", CS_DBLCLKS, 100, {112, 78}, WM_LBUTTONDBLCLK},
        {"at the time's end", CS_DBLCLKS, 500, {110, 80}, WM_LBUTTONDBLCLK},
        {"too late", CS_DBLCLKS, 501, {110, 80}, WM_LBUTTONDOWN},
        {"too far", CS_DBLCLKS, 100, {113, 80}, WM_LBUTTONDOWN},
        {"class without CS_DBLCLKS", 0, 100, {110, 80}, WM_LBUTTONDOWN},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh class name for each case, because registering a name twice fails with
        // ERROR_CLASS_ALREADY_EXISTS.
        const std::string name = "Double" + std::to_string(++number);
        ASSERT_NE(Class(name.c_str(), DefWindowProcA, c.class_style), 0);
        const HWND window = Make(name.c_str(), "d", WS_POPUP | WS_VISIBLE, {100, 50, 400, 250});
        ui::InjectMouse({ui::MouseAction::kLeftDown, {110, 80}, nullptr});
        ui::InjectMouse({ui::MouseAction::kLeftUp, {110, 80}, nullptr});
        // The virtual clock moves on with no real wait, so the 500 and 501 ms edges are exact.
        machine_.clock().run_for(milliseconds(c.after_ms));
        ui::InjectMouse({ui::MouseAction::kLeftDown, c.second, nullptr});
        ui::InjectMouse({ui::MouseAction::kLeftUp, c.second, nullptr});
        const auto taken = MouseMessages();
        // down, up, second press, up: the second press, at index 2, is the one that may be a
        // double click.
        ASSERT_EQ(taken.size(), 4u);
        EXPECT_EQ(taken[2].substr(0, 3), std::to_string(c.message));
        DestroyWindow(window);
    }
}

TEST_F(WindowTest, TheCaptureTakesTheMouseWhereverItIs) {
    ASSERT_NE(Class("Captor", Recording), 0);
    const HWND window = Make("Captor", "cap", WS_POPUP | WS_VISIBLE, {100, 50, 200, 150});
    // SetCapture returns the previous capture, which here is none.
    EXPECT_EQ(SetCapture(window), nullptr);
    EXPECT_EQ(GetCapture(), window);
    // 40,30 is outside the window, but with the capture it still arrives, relative to the popup's
    // client origin at 100,50: -60,-20.
    ui::InjectMouse({ui::MouseAction::kMove, {40, 30}, nullptr});
    EXPECT_EQ(MouseMessages(), (std::vector<std::string>{"512 -60,-20 0"}));
    journal.clear();
    ASSERT_TRUE(ReleaseCapture());
    EXPECT_EQ(journal, (std::vector<std::string>{"cap CAPTURECHANGED"}));
    EXPECT_EQ(GetCapture(), nullptr);
    ui::InjectMouse({ui::MouseAction::kMove, {40, 30}, nullptr});
    // Without the capture the point is over none of this thread's windows, so no message arrives.
    EXPECT_TRUE(MouseMessages().empty());
}

TEST_F(WindowTest, KeysGoToTheFocusWithTheCharactersTheyTyped) {
    ASSERT_NE(Class("Keys", Recording), 0);
    const HWND first = Make("Keys", "one", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10});
    const HWND second = Make("Keys", "two", WS_POPUP, {0, 0, 10, 10});
    // The visible window took the focus when shown; the hidden second window did not.
    EXPECT_EQ(GetFocus(), first);  // shown active
    journal.clear();
    // SetFocus returns the window that had the focus, and the journal shows the loss of focus
    // before the gain.
    EXPECT_EQ(SetFocus(second), first);
    EXPECT_EQ(journal, (std::vector<std::string>{"one KILLFOCUS", "two SETFOCUS"}));
    ui::InjectKey({'A', true, 'a', nullptr});
    ui::InjectKey({'A', false, 0, nullptr});
    std::vector<std::string> taken;
    MSG message{};
    // Removes WM_KEYDOWN (256) to WM_CHAR (258). TranslateMessage inside the loop posts the
    // character that the next pass picks up.
    while (PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE)) {
        taken.push_back(TitleOf(message.hwnd) + " " + std::to_string(message.message) + " " +
                        std::to_string(message.wParam));
        TranslateMessage(&message);
    }
    // The character TranslateMessage posts comes before the release, which is input.
    EXPECT_EQ(taken, (std::vector<std::string>{"two 256 65", "two 258 97", "two 257 65"}));
    // A disabled window loses the focus and gets no keys.
    EnableWindow(second, FALSE);
    // Disabling the focus window clears the focus.
    EXPECT_EQ(GetFocus(), nullptr);
    ui::InjectKey({'A', true, 'a', second});
    // Nothing is queued even for a key aimed at second.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE));
}

TEST_F(WindowTest, OnlyTheWindowsThreadDestroysItAndEveryThreadSeesItGone) {
    ASSERT_NE(Class("Owned", DefWindowProcA), 0);
    const HWND window = Make("Owned", "o", WS_POPUP, {0, 0, 10, 10});
    BOOL destroyed = TRUE;
    DWORD error = 0;
    BOOL alive = FALSE;
    // DestroyWindow from a thread that did not make the window fails with ERROR_ACCESS_DENIED and
    // leaves the window alive.
    Join(StartThread([&] {
        destroyed = DestroyWindow(window);
        error = GetLastError();
        alive = IsWindow(window);
    }));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(alive);
    ASSERT_TRUE(DestroyWindow(window));
    // After the owning thread destroys the window, another thread also sees that the handle is
    // gone.
    Join(StartThread([&] { alive = IsWindow(window); }));
    EXPECT_FALSE(alive);

    // A thread that ends takes its windows with it.
    HWND made = nullptr;
    // The window was made on the worker thread, so it ends with that thread: by the time Join
    // returns it is neither a window nor findable.
    Join(StartThread([&] { made = Make("Owned", "t", WS_POPUP, {0, 0, 10, 10}); }));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindow(made));
    EXPECT_EQ(FindWindowA("Owned", "t"), nullptr);
}

}  // namespace
}  // namespace win
