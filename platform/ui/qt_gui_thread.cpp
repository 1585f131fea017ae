// Work handed to the GUI thread as functors queued on the Qt application object.
#include "platform/ui/qt_gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace win::ui {
namespace {

// The outcome of a task that a caller waits for.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;  // guarded by mutex: the queued functor is gone, run or not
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
    void MarkRan() {
        std::lock_guard<std::mutex> hold(completion_->mutex);
        completion_->ran = true;
    }

  private:
    std::shared_ptr<Completion> completion_;
};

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
        auto signal = std::make_shared<CompletionSignal>(completion);
        bool queued = PostToGui([signal, task = std::move(task)] {
            task();
            signal->MarkRan();
        });
        if (!queued) return false;
    }
    std::unique_lock<std::mutex> hold(completion->mutex);
    completion->changed.wait(hold, [&] { return completion->finished; });
    return completion->ran;
}

}  // namespace win::ui
