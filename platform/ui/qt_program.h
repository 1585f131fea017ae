// A windowed program's frame: the Qt application on the main thread, the program's own code on a
// thread of its process, and Qt's event loop between them until the program's code is done.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>

#include "platform/ui/qt_surface.h"

namespace win {
class Process;
}

namespace win::ui {

// Runs a windowed program: makes the Qt application on the calling (main) thread, runs `body` on
// a new thread bound to the calling thread's process, runs Qt's event loop until `body` returns,
// and returns its result. The process shows its windows through Qt (a QtSurfaceFactory is set on
// it). Where no Qt platform with a screen starts (no display), the application runs offscreen
// (drawing text needs one), the process has no surface factory (its windows exist, unseen), and
// one line on standard error says so.
int RunGuiProgram(int argc, char** argv, std::function<int()> body);

// The Qt platforms RunGuiProgram tries, in order, for the platform asked (QT_QPA_PLATFORM, may be
// empty): the one asked, else the desktop's (Wayland in a Wayland session, X11), and last the
// offscreen one, which always starts.
QByteArray QtPlatformsToTry(const QByteArray& asked, bool wayland_session);

// The same over a Qt application the caller made, on its thread (tests): `factory` (nullptr: none)
// is set on `process` while `body` runs on a thread bound to it; its widgets close when `body`
// returns, and the process is left without a factory.
int RunGuiBody(Process* process, std::shared_ptr<QtSurfaceFactory> factory,
               std::function<int()> body);

}  // namespace win::ui
