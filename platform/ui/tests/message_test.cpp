// The message core on the virtual clock: queues, the order GetMessage takes messages in,
// sending within and across threads and processes, re-entrancy, timers and hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message_api.h"
#include "platform/ui/message_queue.h"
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

void Note(const std::string& entry) {
    journal.push_back(entry);
}

// A window record of the calling thread, as the window calls make one, for the message calls to
// find (no class, no geometry).
HWND MakeWindow(WNDPROC procedure, HWND parent = nullptr) {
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
    std::lock_guard held(directory.mutex());
    if (parent == nullptr)
        directory.z_order().push_back(handle);
    else
        directory.FindLocked(parent)->children.push_back(handle);
    return handle;
}

void ForgetWindow(HWND handle) {
    auto window = ui::WindowDirectory::Get().Find(handle);
    if (window == nullptr) return;
    window->queue->ForgetWindow(handle);
    ui::WindowDirectory::Get().Remove(handle);
}

class MessageTest : public ::testing::Test {
  protected:
    MessageTest() { journal.clear(); }
    ~MessageTest() override {
        for (HWND window : windows_)
            ForgetWindow(window);
    }
    HWND Window(WNDPROC procedure, HWND parent = nullptr) {
        windows_.push_back(MakeWindow(procedure, parent));
        return windows_.back();
    }
    qvx::VirtualClock& clock() { return machine_.clock(); }
    DWORD now_ms() { return clock().tick_count_ms(); }

    testing::TestMachine machine_;
    std::unique_ptr<Process> process_ = machine_.UserProcess();
    ProcessScope scope_{*process_};
    std::vector<HWND> windows_;
};

LRESULT Doubler(HWND /*window*/, UINT message, WPARAM wparam, LPARAM lparam) {
    Note("doubler:" + std::to_string(message));
    return static_cast<LRESULT>(wparam) * 2 + lparam;
}

TEST_F(MessageTest, SendToOwnThreadCallsTheProcedureAtOnce) {
    const HWND window = Window(Doubler);
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 20, 3), 43);
    EXPECT_EQ(journal, (std::vector<std::string>{"doubler:1025"}));
    EXPECT_FALSE(InSendMessage());
}

TEST_F(MessageTest, SendToNoWindowFails) {
    SetLastError(0);
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x7FFE), WM_USER, 1, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, DispatchRunsThePostedMessagesProcedure) {
    const HWND window = Window(Doubler);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 5, 1));
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(DispatchMessageA(&message), 11);
    EXPECT_EQ(journal, (std::vector<std::string>{"doubler:1026"}));
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
}  // namespace win
