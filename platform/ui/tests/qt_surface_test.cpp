// The Qt windows: surfaces on the offscreen platform, their pixels, the input they hand on, the
// real pointer, the windowed program's frame, and WinHelp's record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ui/message_api.h"
#include "platform/ui/messages.h"
#include "platform/ui/qt_gui_thread.h"
#include "platform/ui/qt_program.h"
#include "platform/ui/qt_surface.h"
#include "platform/ui/win_help.h"
#include "platform/ui/window_api.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win::ui {
namespace {

// Turns a plain number into an HWND, so the tests can name windows without making any; each test
// uses its own value so that factory lookups by window do not collide.
HWND Handle(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

// Runs the GUI thread's events until `done` holds; every step of the surfaces is one queued
// task, so a few rounds are plenty and more mean the task never came.
bool RunGuiUntil(const std::function<bool()>& done) {
    // The loop is capped at 200 rounds so that a task that never arrives fails the test instead of
    // hanging it. The check after the loop still counts a task that landed in the last round.
    for (int round = 0; round < 200; ++round) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return done();
}

// Runs every event queued so far (and those they queue).
void RunGuiEvents() {
    // Four rounds run tasks that queue further tasks up to a few levels deep; a longer chain would
    // still be pending when this returns.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Each kind of callback gets its own vector, in the order the calls came, so a test can clear one
// kind and then read its entries from index 0.
struct RecordedInput {
    std::vector<MouseInput> mice;
    std::vector<KeyInput> keys;
    std::vector<HWND> closes;
};

// The test thread is the GUI thread here, so QApplication::sendEvent runs these handlers at once.
// What they record can be checked on the very next line.
class FakeInput : public SurfaceInput {
  public:
    void Mouse(const MouseInput& input) override { recorded.mice.push_back(input); }
    void Key(const KeyInput& input) override { recorded.keys.push_back(input); }
    void CloseRequested(HWND window) override { recorded.closes.push_back(window); }
    RecordedInput recorded;  // GUI thread only
};

// The baseline window is a visible pop-up 60x40 at (100,50), from the window rectangle
// {100,50,160,90}. Its client rectangle equals its window rectangle because a pop-up has no frame.
// The expected geometries below are worked from these numbers.
SurfaceState PopupState(HWND window) {
    SurfaceState state;
    state.window = window;
    state.title = "Calibrate";
    state.window_rect = RECT{100, 50, 160, 90};
    state.client_rect = state.window_rect;
    state.style = WS_POPUP;
    state.visible = true;
    return state;
}

class QtSurfaceTest : public ::testing::Test {
  protected:
    // Makes the surface and runs the GUI thread until its widget exists.
    SurfaceWidget* Show(const SurfaceState& state) {
        // Create returns before any widget exists, because the widget is made by a task queued to
        // the GUI thread; hence the wait on WidgetOf.
        surface_ = factory_.Create(state, input_);
        EXPECT_TRUE(RunGuiUntil([&] { return factory_.WidgetOf(state.window) != nullptr; }));
        // Once the widget exists, one more drain lets tasks queued after its making, such as
        // showing it, finish before the test looks at it.
        RunGuiEvents();
        return factory_.WidgetOf(state.window);
    }

    // A surface's widget goes on the GUI thread: let it go before the next test.
    void TearDown() override {
        // Resetting the surface only queues the widget's removal; draining here makes it run now
        // rather than during a later test.
        surface_.reset();
        RunGuiEvents();
    }

    QtSurfaceFactory factory_;
    std::shared_ptr<FakeInput> input_ = std::make_shared<FakeInput>();
    std::unique_ptr<WindowSurface> surface_;
};

struct ShapeCase {
    const char* name;
    DWORD style;
    DWORD ex_style;
    bool topmost;
    // For the captioned case this is worked from client_rect {104,70,156,86}: 156-104 = 52 wide
    // and 86-70 = 16 high, giving QRect(104,70,52,16).
    QRect geometry;  // what Qt gets: the window rectangle, or the client one inside a frame
    bool frameless;
    bool tool;
};

TEST_F(QtSurfaceTest, WidgetTakesTheWindowsGeometryFlagsAndTitle) {
    const ShapeCase cases[] = {
        {"pop-up: no frame, the window rectangle", WS_POPUP, 0, false, QRect(100, 50, 60, 40), true,
         false},
        {"captioned: the client rectangle, framed", WS_OVERLAPPEDWINDOW, 0, false,
         QRect(104, 70, 52, 16), false, false},
        {"top-most tool pop-up", WS_POPUP, WS_EX_TOOLWINDOW, true, QRect(100, 50, 60, 40), true,
         true},
    };
    // The handle is bumped by 2 before each use, giving windows 0x10002, 0x10004 and 0x10006. Each
    // case's Show replaces surface_ and so drops the previous case's surface.
    std::uintptr_t handle = 0x10000;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceState state = PopupState(Handle(handle += 2));
        state.style = c.style;
        state.ex_style = c.ex_style;
        state.topmost = c.topmost;
        // The client rectangle is set in every case, so the pop-up cases also show that a
        // frameless widget ignores it and takes the window rectangle.
        state.client_rect = RECT{104, 70, 156, 86};
        SurfaceWidget* widget = Show(state);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(widget->windowTitle(), QString("Calibrate"));
        EXPECT_EQ(widget->windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ(widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.topmost);
        EXPECT_EQ(widget->windowType() == Qt::Tool, c.tool);
    }
}

TEST_F(QtSurfaceTest, UpdateHidesRetitlesDisablesAndSetsTheCursor) {
    SurfaceState state = PopupState(Handle(0x10100));
    SurfaceWidget* widget = Show(state);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);

    state.title = "Test";
    state.enabled = false;
    state.cursor = reinterpret_cast<HCURSOR>(std::uintptr_t{32514});  // IDC_WAIT
    // A negative left edge is kept as is: {-20,10,0,40} becomes QRect(-20,10,20,30), with a width
    // of 0-(-20) = 20 and a height of 40-10 = 30.
    state.window_rect = RECT{-20, 10, 0, 40};
    surface_->Update(state);
    RunGuiEvents();
    EXPECT_EQ(widget->windowTitle(), QString("Test"));
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_EQ(widget->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(widget->geometry(), QRect(-20, 10, 20, 30));

    // Hiding goes through the same Update call as the other changes; only the visible flag differs
    // from the state sent before.
    state.visible = false;
    surface_->Update(state);
    RunGuiEvents();
    EXPECT_FALSE(widget->isVisible());
}

TEST(QtSurfaceCursorTest, SystemCursorsHaveTheirShapes) {
    struct {
        std::uintptr_t number;
        Qt::CursorShape shape;
    } const cases[] = {
        {0, Qt::ArrowCursor},          // no cursor
        {32512, Qt::ArrowCursor},      // IDC_ARROW
        {32513, Qt::IBeamCursor},      // IDC_IBEAM
        {32515, Qt::CrossCursor},      // IDC_CROSS
        {32646, Qt::SizeAllCursor},    // IDC_SIZEALL
        {32648, Qt::ForbiddenCursor},  // IDC_NO
        {32650, Qt::BusyCursor},       // IDC_APPSTARTING
        {170, Qt::ArrowCursor},        // a program's own cursor
    };
    // Number 0 and an unlisted number such as 170 both come out as the arrow, so any value outside
    // the known system cursors falls back to it.
    for (const auto& c : cases) {
        EXPECT_EQ(CursorShapeFor(reinterpret_cast<HCURSOR>(c.number)), c.shape) << c.number;
    }
}

// The window image: blue, with one red 10x10 square at (10,5).
QImage BlueWithRedSquare(QSize size) {
    // The image is filled with opaque colours, so its premultiplied pixels read back as the plain
    // qRgb values that the tests compare.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 255));
    // The QPainter is a temporary, destroyed at the end of this statement, so the square is fully
    // painted before the image is returned.
    QPainter(&image).fillRect(QRect(10, 5, 10, 10), QColor(255, 0, 0));
    return image;
}

TEST_F(QtSurfaceTest, PresentShowsTheDirtyPartOfTheImage) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10200)));
    ASSERT_NE(widget, nullptr);
    QImage image = BlueWithRedSquare(QSize(60, 40));
    surface_->Present(image, RECT{0, 0, 60, 40});
    RunGuiEvents();
    // Then green everywhere, but only its left half presented.
    image.fill(QColor(0, 255, 0));
    // The dirty rectangle's right edge is exclusive: {0,0,30,40} covers columns 0 to 29. That is
    // why (29,39) turns green and (30,0) keeps the first image's blue.
    surface_->Present(image, RECT{0, 0, 30, 40});
    RunGuiEvents();

    // grab renders the widget as it now paints. Its 60x40 size is the pop-up's window rectangle,
    // which shows that the image is drawn without scaling.
    QImage shown = widget->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(60, 40));
    // (12,7) lies inside the red square at (10,5)-(19,14) from the first image, so green there
    // shows that the second present overwrote it.
    EXPECT_EQ(shown.pixel(12, 7), qRgb(0, 255, 0));   // presented twice: green
    EXPECT_EQ(shown.pixel(29, 39), qRgb(0, 255, 0));  // the last presented column
    EXPECT_EQ(shown.pixel(30, 0), qRgb(0, 0, 255));   // outside the second dirty part: blue
    EXPECT_EQ(shown.pixel(59, 39), qRgb(0, 0, 255));
}

// The window's thread never waits for the GUI thread: its calls return while the GUI thread runs
// nothing, and take effect when it does.
TEST_F(QtSurfaceTest, CallsFromAnotherThreadReturnBeforeTheGuiThreadRuns) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10250)));
    ASSERT_NE(widget, nullptr);
    std::thread window_thread([&] {
        SurfaceState state = PopupState(Handle(0x10250));
        state.title = "Moved";
        surface_->Update(state);
        surface_->Present(BlueWithRedSquare(QSize(60, 40)), RECT{0, 0, 60, 40});
    });
    // Joining first means both calls have returned. The old title then shows that they only queued
    // work and did not touch the widget from the other thread.
    window_thread.join();
    EXPECT_EQ(widget->windowTitle(), QString("Calibrate"));
    RunGuiEvents();
    EXPECT_EQ(widget->windowTitle(), QString("Moved"));
    // (10,5) is the red square's top-left corner, so red there shows that the queued Present ran
    // too.
    EXPECT_EQ(widget->grab().toImage().pixel(10, 5), qRgb(255, 0, 0));
}

TEST_F(QtSurfaceTest, CaptionedWindowShowsItsClientPart) {
    SurfaceState state = PopupState(Handle(0x10300));
    state.style = WS_OVERLAPPEDWINDOW;
    // Against the window rectangle {100,50,160,90}, only the left edge moves, so the widget is
    // 160-104 = 56 wide and 40 high. Widget pixel (x,y) shows image pixel (x+4,y), because the
    // image covers the whole window, frame included.
    state.client_rect = RECT{104, 50, 160, 90};  // 4 pixels of frame on the left only
    SurfaceWidget* widget = Show(state);
    ASSERT_NE(widget, nullptr);
    surface_->Present(BlueWithRedSquare(QSize(60, 40)), RECT{0, 0, 60, 40});
    RunGuiEvents();

    QImage shown = widget->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(56, 40));
    EXPECT_EQ(shown.pixel(5, 4), qRgb(0, 0, 255));    // image (9,4)
    EXPECT_EQ(shown.pixel(6, 5), qRgb(255, 0, 0));    // image (10,5): the square's corner
    EXPECT_EQ(shown.pixel(15, 14), qRgb(255, 0, 0));  // image (19,14): its other corner
    EXPECT_EQ(shown.pixel(16, 14), qRgb(0, 0, 255));  // image (20,14)
}

struct MouseCase {
    const char* name;
    QEvent::Type type;
    Qt::MouseButton button;
    MouseAction action;
};

TEST_F(QtSurfaceTest, MouseEventsReachTheInputInScreenPixelsWithTheWindow) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10400)));
    ASSERT_NE(widget, nullptr);
    const MouseCase cases[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, MouseAction::kLeftDown},
        {"left release", QEvent::MouseButtonRelease, Qt::LeftButton, MouseAction::kLeftUp},
        {"Qt's double click is a press", QEvent::MouseButtonDblClick, Qt::LeftButton,
         MouseAction::kLeftDown},
        {"right press", QEvent::MouseButtonPress, Qt::RightButton, MouseAction::kRightDown},
        {"right release", QEvent::MouseButtonRelease, Qt::RightButton, MouseAction::kRightUp},
        {"middle press", QEvent::MouseButtonPress, Qt::MiddleButton, MouseAction::kMiddleDown},
        {"move", QEvent::MouseMove, Qt::NoButton, MouseAction::kMove},
    };
    // The press and release cases pass the same button as both the event's button and its held
    // buttons. The move case passes no button at all.
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        input_->recorded.mice.clear();
        // Local (5,7) in the window at (100,50); Qt's global point is not what counts.
        QMouseEvent event(c.type, QPointF(5, 7), QPointF(5, 7), QPointF(0, 0), c.button, c.button,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
        // Exactly one record per event: a double click is not also reported as a second press or
        // as a separate action.
        ASSERT_EQ(input_->recorded.mice.size(), 1u);
        EXPECT_EQ(input_->recorded.mice[0].action, c.action);
        EXPECT_EQ(input_->recorded.mice[0].screen.x, 105);
        EXPECT_EQ(input_->recorded.mice[0].screen.y, 57);
        EXPECT_EQ(input_->recorded.mice[0].window, Handle(0x10400));
    }
}

// When delivered is false, nothing may reach the input. Otherwise virtual_key, down and character
// are the values expected in the single KeyInput.
struct KeyCase {
    const char* name;
    QEvent::Type type;
    int qt_key;
    const char* text;
    bool auto_repeat;
    bool delivered;
    WPARAM virtual_key;
    bool down;
    char character;
};

// Letters map to their upper-case virtual key ('A') while the character keeps the typed text
// ('a'). Non-character keys carry 0 as their character. Releases carry no character, and keypad
// Enter becomes VK_RETURN like Return.
TEST_F(QtSurfaceTest, KeysReachTheInputAsVirtualKeysAndCharacters) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10500)));
    ASSERT_NE(widget, nullptr);
    const KeyCase cases[] = {
        {"a letter", QEvent::KeyPress, Qt::Key_A, "a", false, true, 'A', true, 'a'},
        {"a digit", QEvent::KeyPress, Qt::Key_7, "7", false, true, '7', true, '7'},
        {"escape", QEvent::KeyPress, Qt::Key_Escape, "\x1b", false, true, VK_ESCAPE, true, 0x1b},
        {"return", QEvent::KeyPress, Qt::Key_Return, "\r", false, true, VK_RETURN, true, '\r'},
        {"keypad enter", QEvent::KeyPress, Qt::Key_Enter, "\r", false, true, VK_RETURN, true, '\r'},
        {"tab", QEvent::KeyPress, Qt::Key_Tab, "\t", false, true, VK_TAB, true, '\t'},
        {"space", QEvent::KeyPress, Qt::Key_Space, " ", false, true, VK_SPACE, true, ' '},
        {"F1", QEvent::KeyPress, Qt::Key_F1, "", false, true, VK_F1, true, 0},
        {"F12", QEvent::KeyPress, Qt::Key_F12, "", false, true, 0x7B, true, 0},
        {"left arrow", QEvent::KeyPress, Qt::Key_Left, "", false, true, VK_LEFT, true, 0},
        {"down arrow", QEvent::KeyPress, Qt::Key_Down, "", false, true, VK_DOWN, true, 0},
        {"shift", QEvent::KeyPress, Qt::Key_Shift, "", false, true, VK_SHIFT, true, 0},
        {"control", QEvent::KeyPress, Qt::Key_Control, "", false, true, VK_CONTROL, true, 0},
        {"release types nothing", QEvent::KeyRelease, Qt::Key_A, "a", false, true, 'A', false, 0},
        {"a repeat's release is dropped", QEvent::KeyRelease, Qt::Key_A, "a", true, false, 0, false,
         0},
        {"a repeat's press stays", QEvent::KeyPress, Qt::Key_A, "a", true, true, 'A', true, 'a'},
        {"an unknown key without text", QEvent::KeyPress, Qt::Key_Meta, "", false, false, 0, true,
         0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        input_->recorded.keys.clear();
        // The text is the typed character in Latin-1; keys that type nothing pass an empty string.
        QKeyEvent event(c.type, c.qt_key, Qt::NoModifier, QString::fromLatin1(c.text),
                        c.auto_repeat);
        QApplication::sendEvent(widget, &event);
        // The dropped cases are an auto-repeat's release and an unmapped key with no text; each
        // must leave the key list empty.
        if (!c.delivered) {
            EXPECT_TRUE(input_->recorded.keys.empty());
            continue;
        }
        ASSERT_EQ(input_->recorded.keys.size(), 1u);
        EXPECT_EQ(input_->recorded.keys[0].virtual_key, c.virtual_key);
        EXPECT_EQ(input_->recorded.keys[0].down, c.down);
        EXPECT_EQ(input_->recorded.keys[0].character, c.character);
        EXPECT_EQ(input_->recorded.keys[0].window, Handle(0x10500));
    }
}

TEST_F(QtSurfaceTest, CloseButtonAsksTheWindowAndLeavesItShown) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10600)));
    ASSERT_NE(widget, nullptr);
    // close() returns false because the widget ignores the close event: it only reports the
    // request, and the window decides what happens next.
    EXPECT_FALSE(widget->close());  // what the title bar's close button does
    ASSERT_EQ(input_->recorded.closes.size(), 1u);
    EXPECT_EQ(input_->recorded.closes[0], Handle(0x10600));
    EXPECT_TRUE(widget->isVisible());
}

TEST_F(QtSurfaceTest, DisabledWindowHandsOnNoInput) {
    SurfaceState state = PopupState(Handle(0x10700));
    state.enabled = false;
    SurfaceWidget* widget = Show(state);
    ASSERT_NE(widget, nullptr);
    // The same press and key that are delivered in the tests above are used here, so only the
    // disabled state can explain why nothing is recorded.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 7), QPointF(5, 7), QPointF(0, 0),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(widget, &key);
    EXPECT_TRUE(input_->recorded.mice.empty());
    EXPECT_TRUE(input_->recorded.keys.empty());
}

TEST_F(QtSurfaceTest, SurfaceGoneTakesItsWidgetAndItsInput) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10800)));
    ASSERT_NE(widget, nullptr);
    // QPointer turns null once the widget is deleted, so the test can see the deletion without
    // touching a dangling pointer.
    QPointer<SurfaceWidget> watched(widget);
    surface_.reset();
    // Input already on its way to the widget is not handed on once the surface went.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 7), QPointF(5, 7), QPointF(0, 0),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The widget still exists at this point, because its deletion is only queued. The press must
    // still be swallowed, since the surface is already gone.
    QApplication::sendEvent(widget, &press);
    EXPECT_TRUE(input_->recorded.mice.empty());
    RunGuiEvents();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(factory_.WidgetOf(Handle(0x10800)), nullptr);
}

TEST_F(QtSurfaceTest, CloseAllEndsEveryWidgetAndLaterCallsDoNothing) {
    SurfaceWidget* widget = Show(PopupState(Handle(0x10900)));
    ASSERT_NE(widget, nullptr);
    QPointer<SurfaceWidget> watched(widget);
    factory_.CloseAll();
    // Unlike a surface's reset, CloseAll deletes the widgets before it returns; no events were run
    // here, yet the pointer is already null.
    EXPECT_TRUE(watched.isNull());
    // The surface outlives its widget, so Update, Present and reset must be harmless no-ops rather
    // than queue work for a widget that no longer exists.
    surface_->Update(PopupState(Handle(0x10900)));
    surface_->Present(QImage(QSize(60, 40), QImage::Format_ARGB32_Premultiplied),
                      RECT{0, 0, 60, 40});
    surface_.reset();
    RunGuiEvents();
    EXPECT_EQ(factory_.WidgetOf(Handle(0x10900)), nullptr);
}

TEST_F(QtSurfaceTest, ASurfaceMadeAfterCloseAllGetsNoWidget) {
    factory_.CloseAll();
    // Create still returns a surface after CloseAll, but it is never given a widget, even after
    // the queued events are drained.
    surface_ = factory_.Create(PopupState(Handle(0x10A80)), input_);
    surface_->Present(QImage(QSize(60, 40), QImage::Format_ARGB32_Premultiplied),
                      RECT{0, 0, 60, 40});
    RunGuiEvents();
    EXPECT_EQ(factory_.WidgetOf(Handle(0x10A80)), nullptr);
}

TEST_F(QtSurfaceTest, PointerMovesAndReadsThroughTheGuiThreadFromAnyThread) {
    POINT read{};
    bool set_ok = false;
    bool get_ok = false;
    // The body's thread waits on this one, whose event loop serves it.
    RunGuiBody(nullptr, nullptr, [&] {
        set_ok = factory_.SetPointer(POINT{30, 40});
        get_ok = factory_.GetPointer(&read);
        return 0;
    });
    EXPECT_TRUE(set_ok);
    EXPECT_TRUE(get_ok);
    EXPECT_EQ(read.x, 30);
    EXPECT_EQ(read.y, 40);
    // On the offscreen platform, QCursor::pos reads back the position that SetPointer set, so this
    // checks the real Qt pointer and not only the factory's reply.
    EXPECT_EQ(QCursor::pos(), QPoint(30, 40));

    // On the GUI thread itself the calls run at once.
    ASSERT_TRUE(factory_.SetPointer(POINT{7, 9}));
    ASSERT_TRUE(factory_.GetPointer(&read));
    EXPECT_EQ(read.x, 7);
    EXPECT_EQ(read.y, 9);
}

TEST(QtGuiThreadTest, PostedTaskRunsOnlyWhenTheEventLoopRuns) {
    int runs = 0;
    // PostToGui reports success once the task is queued; the task itself waits for the event loop.
    ASSERT_TRUE(PostToGui([&] { ++runs; }));
    EXPECT_EQ(runs, 0);
    RunGuiEvents();
    EXPECT_EQ(runs, 1);
}

TEST(QtProgramTest, BodyRunsOnItsOwnThreadInTheProcessAndGivesTheResult) {
    win::testing::TestMachine machine;
    std::unique_ptr<Process> process = machine.UserProcess();
    const std::thread::id gui_thread = std::this_thread::get_id();
    Process* body_process = nullptr;
    bool body_on_gui_thread = true;
    // The body returns 7 and RunGuiBody hands that value back. Process::CurrentOrNull inside the
    // body must be the process passed in.
    int result = RunGuiBody(process.get(), std::make_shared<QtSurfaceFactory>(), [&] {
        body_process = Process::CurrentOrNull();
        body_on_gui_thread = std::this_thread::get_id() == gui_thread;
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(body_process, process.get());
    EXPECT_FALSE(body_on_gui_thread);
}

TEST(QtProgramTest, BodyThatWaitsOnTheGuiThreadIsServedByTheEventLoop) {
    QPoint seen;
    int result = RunGuiBody(nullptr, nullptr, [&] {
        // The wait succeeds only because the event loop on this thread is running under
        // RunGuiBody; the result 3 versus 4 records which way it went.
        bool ran = RunOnGuiAndWait([&] { seen = QPoint(1, 2); });
        return ran ? 3 : 4;
    });
    EXPECT_EQ(result, 3);
    EXPECT_EQ(seen, QPoint(1, 2));
}

TEST(QtGuiThreadTest, AWaitWithNoEventLoopRunningFailsAtOnceAndItsTaskNeverRuns) {
    int runs = 0;
    bool ran = true;
    // No event loop is running at all, so RunOnGuiAndWait returns false at once instead of
    // blocking. Its task is dropped and still never runs after the events are drained.
    std::thread other([&] { ran = RunOnGuiAndWait([&] { ++runs; }); });
    other.join();
    EXPECT_FALSE(ran);
    RunGuiEvents();
    EXPECT_EQ(runs, 0);
}

TEST(QtProgramTest, AWaitAsTheEventLoopEndsFailsAndItsTaskNeverRuns) {
    int runs = 0;
    bool ran = true;
    RunGuiBody(nullptr, nullptr, [&] {
        // The loop ends before it takes the task (or before the task is even queued).
        PostToGui([] { EndGuiLoop(0); });
        ran = RunOnGuiAndWait([&] { ++runs; });
        return 0;
    });
    EXPECT_FALSE(ran);
    RunGuiEvents();
    EXPECT_EQ(runs, 0);
}

TEST(QtProgramTest, PlatformsEndWithTheOffscreenOne) {
    struct {
        const char* asked;
        bool wayland_session;
        const char* tried;
    } const cases[] = {
        {"", false, "xcb;offscreen"},
        {"", true, "wayland;xcb;offscreen"},
        {"xcb", true, "xcb;offscreen"},
        {"offscreen", false, "offscreen"},
        {"vnc;offscreen", false, "vnc;offscreen"},
    };
    // With nothing asked, xcb is tried, preceded by wayland in a Wayland session. An explicit list
    // is used as given. Offscreen is appended only when the list does not already end with it.
    for (const auto& c : cases) {
        EXPECT_EQ(QtPlatformsToTry(c.asked, c.wayland_session), QByteArray(c.tried)) << c.asked;
    }
}

// Leaves every message to the default handling, so the only behaviour under test is the surface's.
LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

// The whole path: the body's window shows as a widget, and a click on the widget comes back to
// the body's thread as a mouse message in client coordinates.
TEST(QtProgramTest, BodysWindowShowsAsAWidgetWhoseClicksComeBackAsMessages) {
    win::testing::TestMachine machine;
    std::unique_ptr<Process> process = machine.UserProcess();
    auto factory = std::make_shared<QtSurfaceFactory>();
    QRect geometry;
    MSG click{};
    BOOL clicked = FALSE;
    int result = RunGuiBody(process.get(), factory, [&] {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = PlainWindowProc;
        window_class.lpszClassName = "QtSurfaceTestWindow";
        if (RegisterClassA(&window_class) == 0) return 1;
        // A visible pop-up at (40,30), 100x80, has no frame, so the widget's geometry should equal
        // its window rectangle and a local click point is already in client coordinates.
        HWND window = CreateWindowExA(0, "QtSurfaceTestWindow", "Shown", WS_POPUP | WS_VISIBLE, 40,
                                      30, 100, 80, nullptr, nullptr, nullptr, nullptr);
        if (window == nullptr) return 2;
        // Queued after the widget's making: by the time it runs, the widget is there.
        RunOnGuiAndWait([&] {
            SurfaceWidget* widget = factory->WidgetOf(window);
            // If the widget is missing, geometry stays an empty QRect and no click is sent, so the
            // assertions below fail rather than crash.
            if (widget == nullptr) return;
            geometry = widget->geometry();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 9), QPointF(12, 9),
                              QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &press);
        });
        // The filter takes only WM_LBUTTONDOWN and removes it. The click at local (12,9) should
        // come back with lParam MAKELPARAM(12,9).
        clicked = PeekMessageA(&click, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
        DestroyWindow(window);
        // Returns 1 and 2 mark which setup step failed, and 5 marks reaching the end, so a failure
        // shows where it stopped.
        return 5;
    });
    EXPECT_EQ(result, 5);
    EXPECT_EQ(geometry, QRect(40, 30, 100, 80));
    ASSERT_TRUE(clicked);
    EXPECT_EQ(click.message, WM_LBUTTONDOWN);
    EXPECT_EQ(click.lParam, MAKELPARAM(12, 9));
}

TEST(WinHelpTest, RequestIsRecordedAsItsLine) {
    // The record of help calls is shared by the whole process, so it is cleared first to make the
    // three calls below its only entries.
    ClearRecordedHelpCalls();
    EXPECT_EQ(WinHelp(Handle(0x10A00), "C:\\QVX\\QVXTOUCH.HLP", HELP_CONTEXT, 19), TRUE);
    // For HELP_KEY the data is the keyword's address, and the recorded line shows the keyword text
    // it points to.
    EXPECT_EQ(WinHelp(nullptr, "C:\\QVX\\QVXTOUCH.HLP", HELP_KEY,
                      reinterpret_cast<std::uintptr_t>("calibration")),
              TRUE);
    // HELP_QUIT takes no file, and its line is only "quit", without a path.
    EXPECT_EQ(WinHelp(nullptr, nullptr, HELP_QUIT, 0), TRUE);
    std::vector<HelpCall> calls = RecordedHelpCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].line, "WinHelp: C:\\QVX\\QVXTOUCH.HLP context 19");
    EXPECT_EQ(calls[0].window, Handle(0x10A00));
    EXPECT_EQ(calls[0].command, HELP_CONTEXT);
    EXPECT_EQ(calls[0].data, 19u);
    EXPECT_EQ(calls[1].line, "WinHelp: C:\\QVX\\QVXTOUCH.HLP key calibration");
    EXPECT_EQ(calls[2].line, "WinHelp: quit");
}

}  // namespace
}  // namespace win::ui
