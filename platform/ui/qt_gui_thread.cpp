// Work handed to the GUI thread as functors queued on the Qt application object.
#include "platform/ui/qt_gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace win::ui {
namespace {

// The outcome of a task that a caller waits for.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;  // guarded by mutex: the wait is over (ran, thrown away or abandoned)
    bool ran = false;       // guarded by mutex
};

// Held only by the queued functor and its copies: the last one to go tells the waiter, so that a
// task that Qt throws away unrun (its application ended) ends the wait as well as one that ran.
class CompletionSignal {
  public:
    explicit CompletionSignal(std::shared_ptr<Completion> completion)
        : completion_(std::move(completion)) {}
    ~CompletionSignal() {
        std::lock_guard<std::mutex> hold(completion_->mutex);
        completion_->finished = true;
        completion_->changed.notify_all();
    }

  private:
    std::shared_ptr<Completion> completion_;
};

// Whether RunGuiLoop's loop runs, and the waits it has yet to serve.
struct GuiLoop {
    std::mutex mutex;
    bool running = false;                            // guarded by mutex
    std::vector<std::weak_ptr<Completion>> waiting;  // guarded by mutex
};
GuiLoop& gui_loop() {
    static GuiLoop* loop = new GuiLoop;
    return *loop;
}

// The loop no longer serves waits: those still waiting end unserved, and their tasks, should
// they come to run, do nothing (the waiter's state they use is gone).
void StopServing() {
    GuiLoop& loop = gui_loop();
    std::vector<std::weak_ptr<Completion>> waiting;
    {
        std::lock_guard<std::mutex> hold(loop.mutex);
        loop.running = false;
        waiting.swap(loop.waiting);
    }
    for (const auto& weak : waiting) {
        if (auto completion = weak.lock()) {
            std::lock_guard<std::mutex> hold(completion->mutex);
            completion->finished = true;
            completion->changed.notify_all();
        }
    }
}

}  // namespace

bool OnGuiThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

bool PostToGui(std::function<void()> task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return false;
    return QMetaObject::invokeMethod(
        application, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool RunOnGuiAndWait(std::function<void()> task) {
    if (OnGuiThread()) {
        task();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    {
        GuiLoop& loop = gui_loop();
        std::lock_guard<std::mutex> hold(loop.mutex);
        if (!loop.running) return false;
        auto signal = std::make_shared<CompletionSignal>(completion);
        const bool queued = PostToGui([signal, completion, task = std::move(task)] {
            std::lock_guard<std::mutex> held(completion->mutex);
            if (completion->finished) return;  // abandoned: its waiter went
            task();
            completion->ran = true;
        });
        if (!queued) return false;
        std::erase_if(loop.waiting, [](const auto& weak) { return weak.expired(); });
        loop.waiting.push_back(completion);
    }
    std::unique_lock<std::mutex> hold(completion->mutex);
    completion->changed.wait(hold, [&] { return completion->finished; });
    return completion->ran;
}

int RunGuiLoop() {
    {
        GuiLoop& loop = gui_loop();
        std::lock_guard<std::mutex> hold(loop.mutex);
        loop.running = true;
    }
    const int result = QCoreApplication::exec();
    StopServing();  // also when something else than EndGuiLoop ended it
    return result;
}

void EndGuiLoop(int result) {
    StopServing();
    QCoreApplication::exit(result);
}

}  // namespace win::ui
