// The message core on the virtual clock: queues, the order GetMessage takes messages in,
// sending within and across threads and processes, re-entrancy, timers and hooks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/message_api.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/event.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"
#include "platform/win32/thread.h"

namespace win {
namespace {

using std::chrono::milliseconds;

// What the test procedures saw, in order: "name:message" entries. Guarded by the clock's lock
// (the test's threads run one at a time on the virtual clock, but they still hand over).
std::vector<std::string> journal;

// Appends to the one global journal that every test compares whole against an expected vector, so
// the order in which procedures, hooks and threads call this is what each test checks.
void Note(const std::string& entry) {
    journal.push_back(entry);
}
// "name:message@tick".
void NoteAt(const char* name, UINT message) {
    // The tick is read when the note is made, so an entry such as "recorder:1027@15" records when
    // the procedure ran on the virtual clock, not when its message was queued or sent.
    Note(std::string(name) + ":" + std::to_string(message) + "@" + std::to_string(GetTickCount()));
}

// A thread of the calling process running `body`.
HANDLE StartThread(std::function<void()> body, DWORD* thread_id = nullptr) {
    // The body is moved into the thread's start routine, and the thread's exit code is 0 whatever
    // the body does; when `thread_id` is non-null it receives the new thread's id, which the
    // broadcast test needs for PostThreadMessageA.
    return CreateThread(
        nullptr, 0,
        [body = std::move(body)] {
            body();
            return DWORD{0};
        },
        0, thread_id);
}
void Join(HANDLE thread) {
    // Waits with no time-out, so a thread whose body never returns, for example a RunLoop that is
    // never sent WM_QUIT, holds the test here; on the virtual clock the wait is also what lets the
    // other thread run.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// A window record of the calling thread, as the window calls make one, for the message calls to
// find (no class, no geometry).
HWND MakeWindow(WNDPROC procedure, HWND parent = nullptr) {
    // Fills the record's fields directly instead of going through window creation, so no creation
    // messages are sent and the journal starts empty; a non-null `parent` must already be in the
    // directory, because FindLocked's result is used without a check.
    auto& directory = ui::WindowDirectory::Get();
    auto window = std::make_shared<ui::Window>();
    window->handle = directory.NewHandle();
    window->process = &Process::Current();
    window->process_id = GetCurrentProcessId();
    window->thread_id = GetCurrentThreadId();
    window->queue = ui::MessageQueue::ForCurrentThread();
    window->proc = procedure;
    window->parent = parent;
    window->life = ui::Window::Life::kAlive;
    const HWND handle = window->handle;
    directory.Add(window);
    // A top-level window goes on the z-order list; a child goes only on its parent's children
    // list, which is why the child in BroadcastsReachEveryTopLevelWindow gets nothing and why the
    // filter test's child is matched through its parent.
    std::lock_guard held(directory.mutex());
    if (parent == nullptr)
        directory.z_order().push_back(handle);
    else
        directory.FindLocked(parent)->children.push_back(handle);
    return handle;
}

void ForgetWindow(HWND handle) {
    // A handle that is no longer in the directory is ignored, so forgetting a window twice is
    // harmless; the fixture's destructor relies on this after tests that already forgot or
    // silently removed their windows.
    auto window = ui::WindowDirectory::Get().Find(handle);
    if (window == nullptr) return;
    // The queue drops the window's messages, timers and pending paint before the record leaves the
    // directory; the three window-gone tests check each of these.
    window->queue->ForgetWindow(handle);
    ui::WindowDirectory::Get().Remove(handle);
}

// Gives each test a fresh machine and user process made current for the test thread; windows made
// through Window() are forgotten when the test ends, while windows made on other threads are
// forgotten by those threads or by the test body.
class MessageTest : public ::testing::Test {
  protected:
    // The journal is global and outlives each test, so it is emptied before every test body runs.
    MessageTest() { journal.clear(); }
    ~MessageTest() override {
        // Runs before the members are destroyed, so `scope_` still makes the test process current
        // while the windows are forgotten.
        for (HWND window : windows_)
            ForgetWindow(window);
    }
    HWND Window(WNDPROC procedure, HWND parent = nullptr) {
        const HWND window = MakeWindow(procedure, parent);
        // The handle is recorded under the clock's update, the same lock the other threads use for
        // the flags they share with the test thread.
        clock().update([&] { windows_.push_back(window); });
        return window;
    }
    // A window made by a thread of the test, once it is there.
    HWND WaitForWindow(HWND* made) {
        // Advances the virtual clock until the other thread has published its handle under the
        // clock's lock; the value is read only after that.
        clock().run_until([&] { return *made != nullptr; });
        return *made;
    }
    // Runs the calling thread's message loop until WM_QUIT; returns its exit code.
    static int RunLoop() {
        MSG message{};
        // GetMessageA returns 0 for WM_QUIT and -1 on an error, so both end the loop; only the
        // WM_QUIT case leaves a meaningful exit code in wParam.
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return static_cast<int>(message.wParam);
    }
    qvx::VirtualClock& clock() { return machine_.clock(); }
    DWORD now_ms() { return clock().tick_count_ms(); }

    // Declaration order matters: `process_` is made from `machine_`, and `scope_` makes `process_`
    // current, so all three are ready before the test body creates any window.
    testing::TestMachine machine_;
    std::unique_ptr<Process> process_ = machine_.UserProcess();
    ProcessScope scope_{*process_};
    std::vector<HWND> windows_;
};

LRESULT Doubler(HWND /*window*/, UINT message, WPARAM wparam, LPARAM lparam) {
    Note("doubler:" + std::to_string(message));
    // The answer encodes both arguments so a test can tell they arrived intact: 20 and 3 give 43,
    // 5 and 1 give 11, and 4 and 1 give 9.
    return static_cast<LRESULT>(wparam) * 2 + lparam;
}

TEST_F(MessageTest, SendToOwnThreadCallsTheProcedureAtOnce) {
    const HWND window = Window(Doubler);
    // A send to a window of the calling thread runs the procedure inside this call, so the journal
    // already holds the entry, and InSendMessage stays false because nothing crossed threads (1025
    // is WM_USER + 1).
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 20, 3), 43);
    EXPECT_EQ(journal, (std::vector<std::string>{"doubler:1025"}));
    EXPECT_FALSE(InSendMessage());
}

TEST_F(MessageTest, SendToNoWindowFails) {
    SetLastError(0);
    // No window was ever made with this handle, so the send fails with 0 and sets the last error;
    // SetLastError(0) first shows the error comes from this call.
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x7FFE), WM_USER, 1, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, DispatchRunsThePostedMessagesProcedure) {
    const HWND window = Window(Doubler);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 5, 1));
    MSG message{};
    // PM_REMOVE takes the message off the queue; DispatchMessageA then returns the procedure's
    // answer, and the final PeekMessageA confirms the queue is empty.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(DispatchMessageA(&message), 11);
    EXPECT_EQ(journal, (std::vector<std::string>{"doubler:1026"}));
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// --- The order GetMessage takes messages in --------------------------------------------------

LRESULT Recorder(HWND /*window*/, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) {
    NoteAt("recorder", message);
    return 0;
}

// Queues one item of each kind, then shows GetMessage's order: a message sent from another thread
// runs inside the first call, then posted messages in the order posted, then quit, input, paint
// and finally timers.
TEST_F(MessageTest, GetMessageTakesSentPostedQuitInputPaintThenTimers) {
    const HWND window = Window(Recorder);
    // Queued in the reverse of the order they come out in.
    ASSERT_EQ(SetTimer(window, 9, 10, nullptr), 9u);
    // Makes the timer due at 10 before anything else is queued, so the timer coming last is caused
    // by its rank, not by arriving late.
    clock().run_for(milliseconds(10));
    ui::MessageQueue::ForCurrentThread()->AddPaint(window);
    ui::MessageQueue::ForCurrentThread()->PostInput(
        MSG{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4), 10, {3, 4}});
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));
    // A message sent from another thread runs inside the call before anything is returned.
    const HANDLE sender = StartThread([&] { SendMessageA(window, WM_USER + 3, 0, 0); });
    clock().run_for(milliseconds(5));  // the sender waits now; t = 15

    std::vector<std::pair<HWND, UINT>> taken;
    MSG message{};
    // Exactly six calls, one per queued item; the call that returns WM_QUIT gives FALSE but the
    // loop goes on, because WM_QUIT is not the last item.
    for (int i = 0; i < 6; ++i) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        taken.emplace_back(message.hwnd, message.message);
        if (message.message == WM_QUIT) {
            EXPECT_EQ(got, FALSE);
            EXPECT_EQ(message.wParam, 3u);
        }
        // WM_PAINT comes from the window's pending paint, not a queued copy, so the test clears it
        // here so the sixth call can reach WM_TIMER.
        if (message.message == WM_PAINT) ui::MessageQueue::ForCurrentThread()->RemovePaint(window);
    }
    // The sender's WM_USER + 3 ran inside the first GetMessageA at t = 15 and never appears in
    // `taken`, because a sent message is not returned to the caller.
    EXPECT_EQ(journal, (std::vector<std::string>{"recorder:1027@15"}));
    EXPECT_EQ(taken, (std::vector<std::pair<HWND, UINT>>{{window, WM_USER + 1},
                                                         {nullptr, WM_USER + 2},
                                                         {nullptr, WM_QUIT},
                                                         {window, WM_LBUTTONDOWN},
                                                         {window, WM_PAINT},
                                                         {window, WM_TIMER}}));
    // The timer's wParam is its id, 9; its time is 15, when it was taken, although it fell due at
    // 10.
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_EQ(message.time, 15u);
    Join(sender);
}

TEST_F(MessageTest, FiltersByWindowAndRange) {
    const HWND window = Window(Recorder);
    const HWND child = Window(Recorder, window);
    const HWND other = Window(Recorder);
    ASSERT_TRUE(PostMessageA(other, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(child, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 3, 0, 0));

    struct Case {
        const char* name;
        HWND filter;
        UINT min, max;
        HWND hwnd;
        UINT message;
    };
    // The cases run in order and each one removes what it matched, so every case sees only what
    // the earlier cases left; the last case with no filter finds only the window `other`, posted
    // first, still queued.
    const Case cases[] = {
        {"the window's child counts as the window", window, 0, 0, child, WM_USER + 2},
        {"thread messages only", kThreadMessagesOnly, 0, 0, nullptr, WM_USER + 1},
        {"a range", nullptr, WM_USER + 3, WM_USER + 3, window, WM_USER + 3},
        {"anything", nullptr, 0, 0, other, WM_USER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSG message{};
        // A min and max of 0 set no range; WM_USER + 3 to WM_USER + 3 matches just that one
        // message.
        ASSERT_TRUE(PeekMessageA(&message, c.filter, c.min, c.max, PM_REMOVE));
        EXPECT_EQ(message.hwnd, c.hwnd);
        EXPECT_EQ(message.message, c.message);
    }
    MSG message{};
    // After the four removals nothing is left, so even an unfiltered peek finds nothing.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    SetLastError(0);
    // A window filter that names no window makes GetMessageA return -1, not FALSE, with the last
    // error set.
    EXPECT_EQ(GetMessageA(&message, reinterpret_cast<HWND>(0x7FFE), 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, QuitComesOnceThePostedMessagesAreTaken) {
    const HWND window = Window(Recorder);
    // The quit is asked for before the message is posted, yet it still comes after it, because
    // quit ranks behind every posted message.
    PostQuitMessage(4);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    // Leaving a message in the queue with PM_NOREMOVE keeps the quit behind it.
    MSG message{};
    // The peek leaves WM_USER queued; RunLoop then dispatches it at t = 0 and only afterwards gets
    // WM_QUIT with exit code 4.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER);
    EXPECT_EQ(RunLoop(), 4);
    EXPECT_EQ(journal, (std::vector<std::string>{"recorder:1024@0"}));
    // Taken once.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// Notes "message:wparam", so WM_KEYDOWN is "256:..." and WM_CHAR is "258:...", with the key or
// character code after the colon.
LRESULT KeyRecorder(HWND /*window*/, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    Note(std::to_string(message) + ":" + std::to_string(wparam));
    return 0;
}

TEST_F(MessageTest, TranslateMessagePostsTheCharacterTheKeyTyped) {
    const HWND window = Window(KeyRecorder);
    auto queue = ui::MessageQueue::ForCurrentThread();
    // Shift+A types 'A' (65); a key that a program posts has no recorded character: the key's
    // own, unshifted ('b', 98); Shift types none.
    queue->PostKey(MSG{window, WM_KEYDOWN, 'A', 0x001E0001, 0, {}}, 'A');
    ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 'B', 0x00300001));
    ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, VK_SHIFT, 0x002A0001));
    MSG message{};
    // Traced: the posted 'B' (66) and Shift (16) come first; translating 'B' posts WM_CHAR 98
    // behind Shift; then the input 'A' (65) is taken and its WM_CHAR 65 follows at once.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Posted messages come before input; each WM_CHAR is posted behind what waits.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"256:66", "256:16", "258:98", "256:65", "258:65"}));
}

// --- Sending across threads, re-entrancy -----------------------------------------------------

HWND main_window = nullptr;  // the test thread's window, for the other threads' procedures

// Answers wparam + 100 and marks whether it ran as a sent message; in the cross-thread test it
// receives 2 and answers 102.
LRESULT MainProcedure(HWND /*window*/, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    NoteAt(InSendMessage() ? "main(sent)" : "main", message);
    return static_cast<LRESULT>(wparam) + 100;
}

// Sends back to the main thread while the main thread waits on it.
LRESULT CallerBack(HWND /*window*/, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    // On WM_USER the answer is the main thread's answer plus 1000: wparam 1 becomes 2,
    // MainProcedure answers 102, and 1102 goes back to the original sender; WM_USER + 9 ends the
    // worker's own loop.
    NoteAt(InSendMessage() ? "worker(sent)" : "worker", message);
    if (message == WM_USER) {
        Sleep(30);
        return SendMessageA(main_window, WM_USER + 1, wparam + 1, 0) + 1000;
    }
    if (message == WM_USER + 9) PostQuitMessage(0);
    return 0;
}

TEST_F(MessageTest, CrossThreadSendWhoseHandlerSendsBackToTheWaitingThread) {
    main_window = Window(MainProcedure);
    HWND worker_window = nullptr;
    // The worker thread's window is not in the fixture's list, so the worker forgets it after its
    // loop ends.
    const HANDLE worker = StartThread([&] {
        const HWND made = MakeWindow(CallerBack);
        clock().update([&] { worker_window = made; });
        RunLoop();
        ForgetWindow(made);
    });
    const HWND target = WaitForWindow(&worker_window);
    // Sets the clock to 20 before the send, so the worker's handler starts at 20 and sends back at
    // 20 + 30 = 50.
    clock().run_for(milliseconds(20));

    // The worker's handler runs at 20, sleeps until 50 and sends back; the main thread runs
    // that inside its own SendMessage.
    EXPECT_EQ(SendMessageA(target, WM_USER, 1, 0), 1102);
    EXPECT_EQ(GetTickCount(), 50u);
    EXPECT_EQ(journal, (std::vector<std::string>{"worker(sent):1024@20", "main(sent):1025@50"}));
    // Posting WM_USER + 9 makes CallerBack call PostQuitMessage on the worker thread, ending its
    // RunLoop so Join returns.
    ASSERT_TRUE(PostMessageA(target, WM_USER + 9, 0, 0));
    Join(worker);
}

// Runs a loop of its own on WM_USER until WM_USER + 1 comes, as a modal window does.
LRESULT NestedLoop(HWND /*window*/, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) {
    // Every message is noted, but only WM_USER starts the inner loop; the inner loop breaks right
    // after dispatching WM_USER + 1, so that message is both noted and the signal to return.
    NoteAt("nested", message);
    if (message != WM_USER) return 0;
    MSG inner{};
    while (GetMessageA(&inner, nullptr, 0, 0) > 0) {
        DispatchMessageA(&inner);
        if (inner.message == WM_USER + 1) break;
    }
    Note("left");
    return 0;
}

// Traced: the outer GetMessageA takes WM_USER at 0, the inner loop takes WM_USER + 5 (1029) at 0
// and waits until 40 for 1025, "left" is noted, and the outer loop's second GetMessageA waits
// until 50 for 1030.
TEST_F(MessageTest, ALoopInsideAHandlerTakesTheMessagesMeanwhile) {
    const HWND window = Window(NestedLoop);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 5, 0, 0));
    // Arrives while the inner loop waits.
    const HANDLE poster = StartThread([&] {
        Sleep(40);
        PostMessageA(window, WM_USER + 1, 0, 0);
        Sleep(10);
        PostMessageA(window, WM_USER + 6, 0, 0);
        PostQuitMessage(0);  // the poster's own queue: nothing to do with the window's
    });
    MSG message{};
    ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
    DispatchMessageA(&message);
    ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
    DispatchMessageA(&message);
    EXPECT_EQ(journal, (std::vector<std::string>{"nested:1024@0", "nested:1029@0", "nested:1025@40",
                                                 "left", "nested:1030@50"}));
    Join(poster);
}

TEST_F(MessageTest, AModalWaitRunsMessagesUntilItsObjectIsSignalled) {
    const HWND window = Window(Recorder);
    // A manual-reset event that starts unsignalled; once the worker sets it at 300, the wait
    // returns WAIT_OBJECT_0.
    const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const HANDLE worker = StartThread([&] {
        Sleep(100);
        PostMessageA(window, WM_USER, 0, 0);
        SendMessageA(window, WM_USER + 1, 0, 0);  // runs inside the pump's PeekMessage
        Sleep(200);
        SetEvent(done);
    });
    std::vector<std::string> wakes;
    for (;;) {
        // With one handle, a return of 1 (WAIT_OBJECT_0 + 1) means input arrived and 0 means the
        // event was set; the inner PeekMessageA loop empties the queue before the next wait.
        const DWORD woke = MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT);
        wakes.push_back(std::to_string(woke) + "@" + std::to_string(GetTickCount()));
        if (woke == WAIT_OBJECT_0) break;
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    // The worker posts and then sends before the waiting thread runs again: the pump's
    // PeekMessage runs the sent message first.
    EXPECT_EQ(wakes, (std::vector<std::string>{"1@100", "0@300"}));
    // The sent WM_USER + 1 (1025) runs before the WM_USER (1024) posted earlier, both at 100,
    // because the PeekMessageA that takes the posted message first runs what was sent.
    EXPECT_EQ(journal, (std::vector<std::string>{"recorder:1025@100", "recorder:1024@100"}));
    Join(worker);
    CloseHandle(done);
}

// --- Timers ----------------------------------------------------------------------------------

std::uintptr_t thread_timer = 0;

LRESULT TimerWindow(HWND window, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    // Only WM_TIMER matters, and timer 7's path depends on the exact tick: fired at 100 it is set
    // again with a 250 ms period, so it next fires at 350 and then 600, where the loop is told to
    // quit.
    if (message != WM_TIMER) return 0;
    Note("timer " + std::to_string(wparam) + "@" + std::to_string(GetTickCount()));
    // Killing timer 8 inside its first WM_TIMER means it fires once, at 150, although its period
    // would have fired it again at 300.
    if (wparam == 8) KillTimer(window, 8);                                        // a one-shot
    if (wparam == 7 && GetTickCount() == 100) SetTimer(window, 7, 250, nullptr);  // re-set
    if (wparam == 7 && GetTickCount() == 600) PostQuitMessage(0);
    return 0;
}

void ThreadTimerProcedure(HWND window, UINT message, std::uintptr_t id, DWORD time) {
    // Notes the message number (275 for WM_TIMER), whether it came with no window, and whether the
    // id is the one SetTimer returned, then kills its own timer so it fires once, at 40.
    Note("procedure " + std::to_string(message) + (window == nullptr ? " thread" : " window") +
         (id == thread_timer ? " id" : " other") + "@" + std::to_string(time));
    KillTimer(nullptr, id);
}

TEST_F(MessageTest, TimersFallDueByIdAtTheirPeriods) {
    const HWND window = Window(TimerWindow);
    EXPECT_EQ(SetTimer(window, 7, 100, nullptr), 7u);
    EXPECT_EQ(SetTimer(window, 8, 150, nullptr), 8u);
    // Id 0 with no window asks for a thread timer; the id actually used is the return value, which
    // the procedure compares against through the global.
    thread_timer = SetTimer(nullptr, 0, 40, ThreadTimerProcedure);
    EXPECT_NE(thread_timer, 0u);
    RunLoop();
    EXPECT_EQ(journal, (std::vector<std::string>{"procedure 275 thread id@40", "timer 7@100",
                                                 "timer 8@150", "timer 7@350", "timer 7@600"}));
    // Timer 8 was already killed by its own handler, so killing it again fails; timer 7 was never
    // killed and is still live after the loop.
    EXPECT_FALSE(KillTimer(window, 8));
    EXPECT_TRUE(KillTimer(window, 7));
}

TEST_F(MessageTest, ABusyThreadGetsOneTimerMessageAndTheNextPeriodCountsFromIt) {
    const HWND window = Window(Recorder);
    ASSERT_EQ(SetTimer(window, 1, 100, nullptr), 1u);
    // The thread does not look for messages from 0 to 350, though the timer falls due at 100, 200
    // and 300.
    Sleep(350);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, WM_TIMER);
    // Only one WM_TIMER waits for those three periods, stamped 350; the next period counts from
    // 350, so the second one comes at 450.
    EXPECT_EQ(message.time, 350u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.time, 450u);
    EXPECT_EQ(GetTickCount(), 450u);
}

TEST_F(MessageTest, AWindowThatGoesTakesItsTimersAndMessages) {
    const HWND window = Window(Recorder);
    const HWND stays = Window(Recorder);
    ASSERT_EQ(SetTimer(window, 1, 100, nullptr), 1u);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageA(stays, WM_USER + 1, 0, 0));
    // Drops the window's queued WM_USER and its timer due at 100, so the first GetMessageA returns
    // the other window's message and the second waits until 300 for the second window's timer.
    ForgetWindow(window);
    ASSERT_EQ(SetTimer(stays, 2, 300, nullptr), 2u);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, WM_USER + 1);
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.hwnd, stays);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(GetTickCount(), 300u);
}

TEST_F(MessageTest, APaintThatComesAfterItsWindowWentIsDropped) {
    const HWND window = Window(Recorder);
    const HWND stays = Window(Recorder);
    ForgetWindow(window);
    // Another thread's InvalidateRect that found the window just before it went.
    ui::MessageQueue::ForCurrentThread()->AddPaint(window);
    ASSERT_EQ(SetTimer(stays, 4, 200, nullptr), 4u);
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetQueueStatus(QS_PAINT), 0u);
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.hwnd, stays);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(GetTickCount(), 200u);
}

TEST_F(MessageTest, AWindowTimerSetWithIdZeroIsTheTimerItsAnswerNames) {
    const HWND window = Window(Recorder);
    // With id 0 on a window, SetTimer returns 1 here, and that is the id WM_TIMER carries and
    // KillTimer must be given; killing id 0 afterwards fails.
    ASSERT_EQ(SetTimer(window, 0, 50, nullptr), 1u);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_EQ(GetTickCount(), 50u);
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 0));
}

TEST_F(MessageTest, WindowsThatGoSilentlyTakeTheirDescendantsWithThem) {
    const HWND top = Window(Recorder);
    const HWND child = Window(Recorder, top);
    const HWND grandchild = Window(Recorder, child);
    const HWND stays = Window(Recorder);
    // Only the top window matches the predicate, yet its child and grandchild go as well, while an
    // unrelated top-level window stays; the fixture's ForgetWindow calls then find none of the
    // three.
    ui::RemoveWindowsSilently([&](const ui::Window& window) { return window.handle == top; });
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), nullptr);
    EXPECT_TRUE(IsWindow(stays));
}

// --- Hooks -----------------------------------------------------------------------------------

// As the system's counting hook: every message record other than WM_COMMAND counts.
HHOOK counting_hook = nullptr;
// Reset at the start of the hook test, since a global keeps its value across tests.
int counted = 0;
LRESULT CountingHook(int code, WPARAM wparam, LPARAM lparam) {
    const auto* message = reinterpret_cast<const MSG*>(lparam);
    // Only HC_ACTION calls are counted, and WM_COMMAND is skipped; the peeked and the removed
    // WM_USER each count, giving 2.
    if (code == HC_ACTION && message->message != WM_COMMAND)
        Note("count " + std::to_string(++counted));
    // Every hook passes the call on, so each later hook in the chain still runs; the hook test's
    // journal depends on it.
    return CallNextHookEx(counting_hook, code, wparam, lparam);
}
// Set after the counting hook, so called first; sees whether the message leaves the queue.
HHOOK removal_hook = nullptr;
LRESULT RemovalHook(int code, WPARAM wparam, LPARAM lparam) {
    // wParam tells whether the message is leaving the queue (PM_REMOVE) or only being looked at,
    // so "peeked 1024" comes from PeekMessageA with PM_NOREMOVE and "removed" from GetMessageA.
    Note(std::string(wparam == PM_REMOVE ? "removed " : "peeked ") +
         std::to_string(reinterpret_cast<const MSG*>(lparam)->message));
    return CallNextHookEx(removal_hook, code, wparam, lparam);
}
HHOOK send_hook = nullptr;
LRESULT SendHook(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // For WH_CALLWNDPROC, lParam is the CWPSTRUCT of the call and a non-zero wParam means the send
    // came from the current thread; the test's send to its own window gives 1.
    Note("sent " + std::to_string(call->message) + " from this thread " + std::to_string(wparam));
    return CallNextHookEx(send_hook, code, wparam, lparam);
}

TEST_F(MessageTest, HooksSeeTheMessagesTakenAndSent) {
    const HWND window = Window(Recorder);
    counted = 0;
    // Thread 0 makes the removal hook global while the other two hooks are for this thread only;
    // the journal shows the thread-specific counting hook running first although the removal hook
    // was set after it.
    counting_hook = SetWindowsHookExA(WH_GETMESSAGE, CountingHook, nullptr, GetCurrentThreadId());
    removal_hook = SetWindowsHookExA(WH_GETMESSAGE, RemovalHook, nullptr, 0);
    send_hook = SetWindowsHookExA(WH_CALLWNDPROC, SendHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(counting_hook, nullptr);
    ASSERT_NE(removal_hook, nullptr);
    ASSERT_NE(send_hook, nullptr);

    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 1, 0));
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    // Two GetMessageA calls take WM_USER and then WM_COMMAND (273); the hooks note both, but the
    // procedure is not called because nothing is dispatched.
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    // The send hook's note comes before the procedure's "recorder:1026@0", so the hook sees the
    // call before the window does.
    SendMessageA(window, WM_USER + 2, 0, 0);
    EXPECT_EQ(counted, 2);  // WM_USER peeked and taken; WM_COMMAND is not counted
    // A hook set for one thread comes before one set for all of them.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "count 1", "peeked 1024", "count 2", "removed 1024", "removed 273",
                           "sent 1026 from this thread 1", "recorder:1026@0"}));

    EXPECT_TRUE(UnhookWindowsHookEx(removal_hook));
    SetLastError(0);
    // A hook already removed is refused with ERROR_INVALID_HOOK_HANDLE; SetLastError(0) first
    // shows this call set it.
    EXPECT_FALSE(UnhookWindowsHookEx(removal_hook));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
    EXPECT_EQ(SetWindowsHookExA(2, CountingHook, nullptr, 0), nullptr);
    // The last error still held ERROR_INVALID_HOOK_HANDLE, so seeing ERROR_INVALID_HOOK_FILTER
    // shows the refused SetWindowsHookExA overwrote it.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_FILTER);
    EXPECT_TRUE(UnhookWindowsHookEx(counting_hook));
    EXPECT_TRUE(UnhookWindowsHookEx(send_hook));
}

// --- Senders that get no answer --------------------------------------------------------------

// A thread that makes a window and never asks for a message: it sleeps, then ends.
HANDLE StartDeafThread(HWND* made, DWORD sleep_ms) {
    // The thread publishes its window under the process clock's lock, because the fixture's
    // clock() is not reachable here, and never calls a message function, so a send to its window
    // waits until a time-out or until the thread ends.
    return StartThread([made, sleep_ms] {
        const HWND window = MakeWindow(Recorder);
        Process::Current().clock().update([&] { *made = window; });
        Sleep(sleep_ms);
    });
}

TEST_F(MessageTest, SendTimeoutToAThreadThatNeverLooksFailsAtTheTimeOut) {
    HWND made = nullptr;
    const HANDLE deaf = StartDeafThread(&made, 8000);
    const HWND window = WaitForWindow(&made);
    std::uintptr_t result = 99;
    SetLastError(0);
    // Waits the whole 2000 ms, then fails with ERROR_TIMEOUT, and the result is set to 0 from the
    // 99 it held.
    EXPECT_EQ(SendMessageTimeoutA(window, WM_USER, 0, 0, SMTO_NORMAL, 2000, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(GetTickCount(), 2000u);
    // At 5000 the thread has not looked for a message for 5 seconds: it is hung, and
    // SMTO_ABORTIFHUNG does not wait at all.
    clock().run_for(milliseconds(3000));
    // Returns at once, so the clock stays at 5000 although the time-out was 1000.
    EXPECT_EQ(SendMessageTimeoutA(window, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 5000u);
    Join(deaf);
    // The deaf thread ended without forgetting its window and the window is not in the fixture's
    // list, so the test forgets it.
    ForgetWindow(window);
    // The journal stays empty: Recorder never ran, because the thread never looked for a message.
    EXPECT_EQ(journal, std::vector<std::string>{});
}

TEST_F(MessageTest, AThreadWaitingLongForMessagesIsNotHung) {
    struct Case {
        const char* name;
        std::function<void(bool* stop)> wait;  // returns once a message is posted to it
    };
    const Case cases[] = {
        {"WaitMessage", [](bool*) { WaitMessage(); }},
        {"MsgWaitForMultipleObjects",
         [](bool* stop) {
             // It runs nothing itself: the look after it runs the message sent meanwhile.
             const auto stopped = [stop] {
                 // The main thread sets `stop` inside clock().update, so it is read under the same
                 // lock.
                 auto held = Process::Current().clock().lock();
                 return *stop;
             };
             while (!stopped()) {
                 MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
                 MSG message{};
                 // The peek's result is not needed; the call is made so the message sent meanwhile
                 // runs and the loop can test `stop` again.
                 PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
             }
         }},
        {"a pump", [](bool* stop) { ui::PumpMessagesUntil([stop] { return *stop; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND made = nullptr;
        bool stop = false;
        const HANDLE waiter = StartThread([&] {
            const HWND window = MakeWindow(Doubler);
            Process::Current().clock().update([&] { made = window; });
            c.wait(&stop);
        });
        const HWND window = WaitForWindow(&made);
        const DWORD start = GetTickCount();
        // The waiter spends 6000 ms waiting for messages; each case shows that such a wait still
        // counts as looking, so the thread is not hung.
        clock().run_for(milliseconds(6000));
        std::uintptr_t result = 0;
        // A return of 1 means the send succeeded; Doubler's answer 4 * 2 + 1 = 9 comes back in
        // `result`.
        EXPECT_EQ(SendMessageTimeoutA(window, WM_USER, 4, 1, SMTO_ABORTIFHUNG, 1000, &result), 1);
        EXPECT_EQ(result, 9u);
        // The answer comes without the clock moving, so the wait counts for nothing against the
        // 1000 ms time-out.
        EXPECT_EQ(GetTickCount(), start + 6000);
        // `stop` is set first, then a message is posted so the waiter wakes, sees it and ends; the
        // other order could let the waiter go back to waiting.
        clock().update([&] { stop = true; });
        ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
        Join(waiter);
        ForgetWindow(window);
    }
}

TEST_F(MessageTest, SendToAThreadThatEndsFails) {
    HWND made = nullptr;
    const HANDLE deaf = StartDeafThread(&made, 500);
    const HWND window = WaitForWindow(&made);
    SetLastError(0);
    // The send waits until the thread ends at 500, then fails with ERROR_INVALID_WINDOW_HANDLE
    // instead of waiting forever.
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetTickCount(), 500u);
    Join(deaf);
    // Its window outlived its thread here (no window calls): nothing reaches it any more.
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    ForgetWindow(window);
}

TEST_F(MessageTest, SendToAWindowThatGoesWhileTheSenderWaitsFails) {
    HWND made = nullptr;
    const HANDLE deaf = StartDeafThread(&made, 300);
    const HWND window = WaitForWindow(&made);
    // Forgets the window at 120, while the thread that owns it keeps sleeping until 300.
    const HANDLE remover = StartThread([window] {
        Sleep(120);
        ForgetWindow(window);
    });
    SetLastError(0);
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The send fails when the window goes at 120, not when its thread ends at 300.
    EXPECT_EQ(GetTickCount(), 120u);
    Join(remover);
    Join(deaf);
}

// --- Windows of other OS processes -----------------------------------------------------------

// The broker as a test plays it: a message sent to a window of another process is answered (or
// failed) by a thread of the test at a set time.
class FakePendingSend final : public ui::PendingSend {
  public:
    // The state starts as waiting; only AnswerAt changes the fields, all three together under the
    // clock's lock, and the sender reads them through these accessors.
    State state() const override { return state_; }
    LRESULT result() const override { return result_; }
    DWORD error() const override { return error_; }
    State state_ = State::kWaiting;  // guarded by the clock's lock
    LRESULT result_ = 0;
    DWORD error_ = 0;
};

class FakeRemote final : public ui::RemoteWindows {
  public:
    // Hands out 4096 handles per block, with successive blocks 0x10000 apart; the first call
    // returns 0x410000.
    std::uint32_t AllocateHandleBlock(std::uint32_t* count) override {
        *count = 4096;
        return next_block_ += 0x10000;
    }
    void Publish(const ui::WindowEntry& /*entry*/) override {}
    void Withdraw(HWND /*window*/) override {}
    std::vector<ui::WindowEntry> TopLevelWindows() override { return {}; }
    std::optional<ui::WindowEntry> Find(HWND /*window*/) override { return std::nullopt; }
    // Every send is noted, even one that fails; a window other than the one remote handle gets
    // null, and the last pending send is kept for AnswerAt.
    std::shared_ptr<ui::PendingSend> Send(HWND window, UINT message, WPARAM /*wparam*/,
                                          LPARAM /*lparam*/, DWORD timeout_ms) override {
        Note("remote send " + std::to_string(message) + " timeout " + std::to_string(timeout_ms));
        if (window != kRemoteWindow) return nullptr;
        pending = std::make_shared<FakePendingSend>();
        return pending;
    }
    // Notes every post, and succeeds only for the one remote handle.
    bool Post(HWND window, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) override {
        Note("remote post " + std::to_string(message));
        return window == kRemoteWindow;
    }

    static inline HWND const kRemoteWindow = reinterpret_cast<HWND>(0x7FFF0);
    std::shared_ptr<FakePendingSend> pending;

  private:
    std::uint32_t next_block_ = 0x400000;
};

class RemoteMessageTest : public MessageTest {
  protected:
    // The fake is installed before the test body runs; the derived destructor removes it before
    // the base destructor forgets the local windows.
    RemoteMessageTest() { ui::WindowDirectory::Get().SetRemote(remote_); }
    ~RemoteMessageTest() override { ui::WindowDirectory::Get().SetRemote(nullptr); }

    // At `at_ms` the remote answers with `result`, or fails with `error` when it is not 0.
    HANDLE AnswerAt(DWORD at_ms, LRESULT result, DWORD error) {
        // The send must already be waiting when `at_ms` comes, because `pending` is used without a
        // null check; both tests send at 0 and answer at 250.
        return StartThread([this, at_ms, result, error] {
            Sleep(at_ms);
            clock().update([&] {
                remote_->pending->result_ = result;
                remote_->pending->error_ = error;
                remote_->pending->state_ = error == 0 ? ui::PendingSend::State::kAnswered
                                                      : ui::PendingSend::State::kFailed;
            });
        });
    }
    // At 100 a thread of this process sends to the test thread's window, which must run while
    // the test thread waits for the remote.
    HANDLE SendToMainAt100(HWND window) {
        // MainProcedure answers 1 + 100 = 101, which is noted as a number in place of a message,
        // giving "local answer:101@100".
        return StartThread([window] {
            Sleep(100);
            NoteAt("local answer", static_cast<UINT>(SendMessageA(window, WM_USER + 7, 1, 0)));
        });
    }

    std::shared_ptr<FakeRemote> remote_ = std::make_shared<FakeRemote>();
};

TEST_F(RemoteMessageTest, TheSenderRunsItsOwnSentMessagesWhileTheRemoteAnswers) {
    main_window = Window(MainProcedure);
    const HANDLE local = SendToMainAt100(main_window);
    const HANDLE answer = AnswerAt(250, 4242, 0);
    // SendMessageA hands the broker a time-out of 4294967295 (INFINITE); while it waits, the test
    // thread runs the 1031 sent at 100, and it returns 4242 when the answer comes at 250.
    EXPECT_EQ(SendMessageA(FakeRemote::kRemoteWindow, WM_USER + 3, 0, 0), 4242);
    EXPECT_EQ(GetTickCount(), 250u);
    EXPECT_EQ(journal, (std::vector<std::string>{"remote send 1027 timeout 4294967295",
                                                 "main(sent):1031@100", "local answer:101@100"}));
    Join(local);
    Join(answer);
}

TEST_F(RemoteMessageTest, ARemoteThatFailsOrNeverAnswers) {
    main_window = Window(MainProcedure);
    // A failure from the remote becomes the sender's result 0 and its last error.
    const HANDLE answer = AnswerAt(250, 0, ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_EQ(SendMessageA(FakeRemote::kRemoteWindow, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetTickCount(), 250u);
    Join(answer);

    std::uintptr_t result = 5;
    // No answer thread is started for this send, so it times out 400 ms after 250, at 650, with
    // `result` set to 0.
    EXPECT_EQ(
        SendMessageTimeoutA(FakeRemote::kRemoteWindow, WM_USER, 0, 0, SMTO_NORMAL, 400, &result),
        0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 650u);
    EXPECT_EQ(result, 0u);

    // A handle the broker does not know either.
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x7FFE), WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(PostMessageA(FakeRemote::kRemoteWindow, WM_USER + 1, 0, 0));
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "remote send 1024 timeout 4294967295", "remote send 1024 timeout 400",
                           "remote send 1024 timeout 4294967295", "remote post 1025"}));
}

// --- Answering early -------------------------------------------------------------------------

LRESULT EarlyReply(HWND /*window*/, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) {
    if (message != WM_USER) return 0;
    // ReplyMessage(31) returns 1 while a cross-thread send is being handled, and the sender
    // returns 31 at that moment, at 0, while this handler goes on.
    Note("in send " + std::to_string(InSendMessage()) + " replied " +
         std::to_string(ReplyMessage(31)));
    Sleep(200);  // the sender goes on meanwhile
    // InSendMessageEx gives 9 here at 200, after the reply; the later return value 32 reaches no
    // one.
    Note("ex " + std::to_string(InSendMessageEx(nullptr)) + "@" + std::to_string(GetTickCount()));
    PostQuitMessage(0);
    return 32;  // nobody hears it
}

TEST_F(MessageTest, ReplyMessageLetsTheSenderGoOn) {
    HWND made = nullptr;
    const HANDLE worker = StartThread([&] {
        const HWND window = MakeWindow(EarlyReply);
        clock().update([&] { made = window; });
        RunLoop();
        ForgetWindow(window);
    });
    const HWND window = WaitForWindow(&made);
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 31);
    EXPECT_EQ(GetTickCount(), 0u);
    Join(worker);
    EXPECT_EQ(journal, (std::vector<std::string>{"in send 1 replied 1", "ex 9@200"}));
    // The test thread is handling no sent message, so ReplyMessage fails.
    EXPECT_FALSE(ReplyMessage(1));  // nothing sent to this thread is being handled
}

// --- A process that ends ---------------------------------------------------------------------

TEST_F(MessageTest, ASenderWaitingOnAProcessThatEndsFails) {
    // A second user process; the test thread makes the window while this process is current, so
    // the window belongs to it, while the sender thread runs in the test's process.
    auto other = machine_.UserProcess(1001);
    HWND window = nullptr;
    {
        // The test thread's queue in the other process: no thread of that process ends it, the
        // process's end does.
        ProcessScope in_other(*other);
        window = Window(Recorder);
    }
    LRESULT result = 7;
    DWORD error = 0;
    DWORD failed_at = 0;
    const HANDLE sender = StartThread([&] {
        result = SendMessageA(window, WM_USER, 0, 0);
        error = GetLastError();
        failed_at = GetTickCount();
    });
    clock().run_for(milliseconds(100));
    // Ending the other process at 100 fails the waiting send then, with
    // ERROR_INVALID_WINDOW_HANDLE, and Recorder never runs.
    other.reset();
    Join(sender);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(failed_at, 100u);
    EXPECT_EQ(journal, std::vector<std::string>{});
}

// --- Queue status, pumps, broadcasts ---------------------------------------------------------

TEST_F(MessageTest, GetQueueStatusSaysWhatIsQueuedAndWhatCameSinceTheLastLook) {
    const HWND window = Window(Recorder);
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    // The high word says what is queued, the low word what arrived since the last call; the second
    // call returns only the high word, because the post is no longer new.
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), (QS_POSTMESSAGE << 16) | QS_POSTMESSAGE);
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), QS_POSTMESSAGE << 16);
    ui::MessageQueue::ForCurrentThread()->AddPaint(window);
    // The mask limits both words, so only the paint bits appear although the posted message is
    // still queued.
    EXPECT_EQ(GetQueueStatus(QS_PAINT), (QS_PAINT << 16) | QS_PAINT);
    ASSERT_EQ(SetTimer(window, 3, 50, nullptr), 3u);
    clock().run_for(milliseconds(50));
    // The posted message is still queued but was already reported, so it appears only in the high
    // word, while the new timer appears in both.
    EXPECT_EQ(GetQueueStatus(QS_TIMER | QS_POSTMESSAGE),
              ((QS_TIMER | QS_POSTMESSAGE) << 16) | QS_TIMER);
}

TEST_F(MessageTest, APumpRunsMessagesUntilItsConditionHolds) {
    const HWND window = Window(Recorder);
    bool done = false;  // guarded by the clock's lock
    const HANDLE worker = StartThread([&] {
        Sleep(100);
        PostMessageA(window, WM_USER, 0, 0);
        Sleep(100);
        clock().update([&] { done = true; });
        Sleep(100);
        PostMessageA(window, WM_USER + 1, 0, 0);
        PostMessageA(window, WM_QUIT, 5, 0);
    });
    // Dispatches WM_USER at 100 and returns true at 200, when the worker sets `done`, without any
    // message arriving then.
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return done; }));
    EXPECT_EQ(GetTickCount(), 200u);
    // A WM_QUIT ends the pump, and is posted again for the loop around it.
    EXPECT_FALSE(ui::PumpMessagesUntil([] { return false; }));
    EXPECT_EQ(GetTickCount(), 300u);
    EXPECT_EQ(RunLoop(), 5);
    EXPECT_EQ(journal, (std::vector<std::string>{"recorder:1024@100", "recorder:1025@300"}));
    Join(worker);
}

TEST_F(MessageTest, BroadcastsReachEveryTopLevelWindow) {
    const HWND first = Window(Recorder);
    Window(Recorder, first);  // a child window: not top-level
    HWND made = nullptr;
    DWORD worker_id = 0;
    const HANDLE worker = StartThread(
        [&] {
            const HWND window = MakeWindow(MainProcedure);
            clock().update([&] { made = window; });
            RunLoop();
            ForgetWindow(window);
        },
        &worker_id);
    WaitForWindow(&made);
    // Posting to HWND_BROADCAST queues WM_USER for both top-level windows and none for the child.
    ASSERT_TRUE(PostMessageA(HWND_BROADCAST, WM_USER, 0, 0));
    // Returns at once; the other thread's window runs it when it looks.
    ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, WM_USER + 1, 0, 0));
    // Only the test thread's own window has run the notify so far, inside SendNotifyMessageA; the
    // worker runs its copy once the test thread lets the clock move.
    EXPECT_EQ(journal, (std::vector<std::string>{"recorder:1025@0"}));
    clock().run_for(milliseconds(10));
    PostQuitMessage(0);
    RunLoop();
    // The worker ran its sent copy before its posted one, both at 0; the test thread's RunLoop
    // dispatches its own posted WM_USER at 10 and then takes the quit.
    EXPECT_EQ(journal, (std::vector<std::string>{"recorder:1025@0", "main(sent):1025@0",
                                                 "main:1024@0", "recorder:1024@10"}));
    // The worker's window receives nothing more, so WM_QUIT is posted to its thread directly to
    // end its RunLoop.
    ASSERT_TRUE(PostThreadMessageA(worker_id, WM_QUIT, 0, 0));
    Join(worker);
}

// Sends back with a time-out while its sender blocks.
LRESULT SendsBackBriefly(HWND /*window*/, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) {
    // WM_USER + 9 ends the worker's loop; WM_USER sends back to the main thread with a 50 ms
    // limit, and 1460 in the note is ERROR_TIMEOUT.
    if (message == WM_USER + 9) PostQuitMessage(0);
    if (message != WM_USER) return 0;
    std::uintptr_t answer = 0;
    const LRESULT sent =
        SendMessageTimeoutA(main_window, WM_USER + 1, 0, 0, SMTO_NORMAL, 50, &answer);
    Note("back " + std::to_string(sent) + " error " + std::to_string(GetLastError()) + "@" +
         std::to_string(GetTickCount()));
    return 8;
}

TEST_F(MessageTest, ASenderThatBlocksRunsNothingSentToItMeanwhile) {
    main_window = Window(MainProcedure);
    HWND made = nullptr;
    const HANDLE worker = StartThread([&] {
        const HWND window = MakeWindow(SendsBackBriefly);
        clock().update([&] { made = window; });
        RunLoop();
        ForgetWindow(window);
    });
    const HWND target = WaitForWindow(&made);
    std::uintptr_t result = 0;
    // SMTO_BLOCK keeps the test thread from running the worker's send-back while it waits, so that
    // send times out at 50; this send still succeeds, with the worker's answer 8.
    EXPECT_EQ(SendMessageTimeoutA(target, WM_USER, 0, 0, SMTO_BLOCK, 1000, &result), 1);
    EXPECT_EQ(result, 8u);
    EXPECT_EQ(GetTickCount(), 50u);
    EXPECT_EQ(journal, (std::vector<std::string>{"back 0 error 1460@50"}));
    // The message that timed out still runs when this thread next looks, unanswered.
    MSG message{};
    // The send that timed out runs inside this PeekMessageA; the peek still returns false, because
    // nothing was posted.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(journal, (std::vector<std::string>{"back 0 error 1460@50", "main(sent):1025@50"}));
    ASSERT_TRUE(PostMessageA(target, WM_USER + 9, 0, 0));
    Join(worker);
}

TEST_F(MessageTest, WaitMessageWaitsForAMessageNewSinceTheLastLook) {
    const HWND window = Window(Recorder);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    MSG message{};
    // The message is seen but left queued, so it no longer counts as new.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));  // seen, left queued
    const HANDLE poster = StartThread([window] {
        Sleep(70);
        PostMessageA(window, WM_USER + 1, 0, 0);
    });
    // Returns only at 70, when the poster's message arrives, although WM_USER has been queued
    // since 0.
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(GetTickCount(), 70u);
    Join(poster);
}

}  // namespace
}  // namespace win
