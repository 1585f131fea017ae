// The windowed program's frame: which Qt platform starts, the program's thread, and the event
// loop that serves the windows until the program is done.
#include "platform/ui/qt_program.h"

#include <QByteArray>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/ui/qt_gui_thread.h"
#include "platform/ui/window_api.h"
#include "platform/win32/process.h"

namespace win::ui {
namespace {

constexpr char kOffscreen[] = "offscreen";

// Sets the surface factory of the process (nullptr: none).
void SetProcessSurfaceFactory(Process* process, std::shared_ptr<SurfaceFactory> factory) {
    if (process != nullptr) SetSurfaceFactory(*process, std::move(factory));
}

// Qt's own messages while it looks for a platform ("could not connect to display", ...) give way
// to the one line that says what the program does about it.
void QuietPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa")) return;
    if (type == QtFatalMsg) std::abort();
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

QByteArray QtPlatformsToTry(const QByteArray& asked, bool wayland_session) {
    QByteArray platforms = asked;
    if (platforms.isEmpty()) platforms = wayland_session ? "wayland;xcb" : "xcb";
    if (!platforms.split(';').contains(kOffscreen)) platforms += QByteArray(";") + kOffscreen;
    return platforms;
}

int RunGuiBody(Process* process, std::shared_ptr<QtSurfaceFactory> factory,
               std::function<int()> body) {
    SetProcessSurfaceFactory(process, factory);
    int result = 0;
    std::thread program([&] {
        std::optional<ProcessScope> scope;
        if (process != nullptr) scope.emplace(*process);
        result = body();
        // Queued, so that it ends the event loop below even when it comes before the loop runs.
        // The process's other threads meet no factory from then on: the factory's calls need
        // the loop.
        PostToGui([process] {
            SetProcessSurfaceFactory(process, nullptr);
            EndGuiLoop(0);
        });
    });
    RunGuiLoop();
    program.join();
    SetProcessSurfaceFactory(process, nullptr);
    if (factory != nullptr) factory->CloseAll();
    return result;
}

int RunGuiProgram(int argc, char** argv, std::function<int()> body) {
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM",
            QtPlatformsToTry(asked, qEnvironmentVariableIsSet("WAYLAND_DISPLAY")));
    QtMessageHandler previous = qInstallMessageHandler(QuietPlatformMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    if (asked.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM");
    } else {
        qputenv("QT_QPA_PLATFORM", asked);
    }
    // The program's windows, not Qt, decide when it ends.
    QApplication::setQuitOnLastWindowClosed(false);

    std::shared_ptr<QtSurfaceFactory> factory;
    const bool offscreen_asked = asked.split(';').contains(kOffscreen);
    if (QGuiApplication::platformName() == kOffscreen && !offscreen_asked) {
        std::fputs("qvx: no display; the windows run without a screen\n", stderr);
    } else {
        factory = std::make_shared<QtSurfaceFactory>();
    }
    return RunGuiBody(Process::CurrentOrNull(), std::move(factory), std::move(body));
}

}  // namespace win::ui
