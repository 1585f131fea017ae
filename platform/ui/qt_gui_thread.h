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
// False at once, and the task never runs, when no event loop of RunGuiLoop runs (none yet, or it
// ended, or no Qt application); false too when the loop ends before it took the task. A caller
// waits only on the GUI thread's event loop, so it must hold nothing the GUI thread may wait for.
bool RunOnGuiAndWait(std::function<void()> task);

// GUI thread: runs Qt's event loop (QCoreApplication::exec) until EndGuiLoop, serving the waits
// of RunOnGuiAndWait meanwhile; returns the loop's result.
int RunGuiLoop();
// GUI thread: ends the loop of RunGuiLoop with `result`. The waits it has not served yet fail
// now, and their tasks never run.
void EndGuiLoop(int result);

}  // namespace win::ui
