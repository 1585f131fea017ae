// The GUI thread: the thread that made the Qt application and owns every Qt object of the window
// surfaces. Other threads hand it work through these calls instead of touching Qt themselves.
#pragma once

#include <functional>

namespace win::ui {

// True on the thread that made the running Qt application.
bool OnGuiThread();

// Queues `task` to run on the GUI thread when its event loop next runs, and returns at once
// (also on the GUI thread itself: the task never runs inside the caller). False when there is no
// Qt application.
bool PostToGui(std::function<void()> task);

// Runs `task` on the GUI thread and waits until it ran; on the GUI thread itself it runs at once.
// False when it did not run: no Qt application, or the application went before its event loop
// took the task. A caller waits only on the GUI thread's event loop, so it must hold nothing the
// GUI thread may wait for.
bool RunOnGuiAndWait(std::function<void()> task);

}  // namespace win::ui
