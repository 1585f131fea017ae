// The message core's cost on the real clock: SendMessage to a window of the same thread (a
// direct call), to a window of another thread (queued; the receiver waits in GetMessage, the
// sender waits for the answer), and PostMessage + GetMessage + DispatchMessage. The floor of the
// cross-thread round trip, measured in the same run, is a bare ping-pong between two threads
// over one std::mutex and two std::condition_variable.
//
// Counters: median_us and p99_us per round trip, floor_median_us and of_floor (the round trip's
// median over the floor's) for the cross-thread send; messages_per_s for posting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/percentile.h"
#include "platform/base/clock.h"
#include "platform/registry/store.h"
#include "platform/ui/message_api.h"
#include "platform/ui/window_system.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kStop = WM_USER + 2;

LRESULT Answer(HWND /*window*/, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == kStop) win::PostQuitMessage(0);
    return static_cast<LRESULT>(wparam) + 1;
}

// A window record of the calling thread for the message calls (the window calls' own windows
// cost the same to send to: the send looks only at the record).
HWND MakeWindow() {
    auto& directory = win::ui::WindowDirectory::Get();
    auto window = std::make_shared<win::ui::Window>();
    window->handle = directory.NewHandle();
    window->process = &win::Process::Current();
    window->process_id = win::GetCurrentProcessId();
    window->thread_id = win::GetCurrentThreadId();
    window->queue = win::ui::MessageQueue::ForCurrentThread();
    window->proc = Answer;
    window->life = win::ui::Window::Life::kAlive;
    const HWND handle = window->handle;
    directory.Add(std::move(window));
    return handle;
}

void RemoveWindow(HWND window) {
    if (auto found = win::ui::WindowDirectory::Get().Find(window)) {
        found->queue->ForgetWindow(window);
        win::ui::WindowDirectory::Get().Remove(window);
    }
}

// A process of its own on the real clock, bound to the benchmark's thread while it runs.
class BenchProcess {
  public:
    BenchProcess() {
        win::ProcessOptions options;
        options.name = "ui_bench";
        qvx::reg::Store::OpenInMemory(&store_);
        options.store = store_.get();
        options.clock = &clock_;
        process_ = std::make_unique<win::Process>(std::move(options));
        scope_ = std::make_unique<win::ProcessScope>(*process_);
    }
    ~BenchProcess() {
        scope_.reset();
        process_.reset();
    }

  private:
    qvx::RealClock clock_;
    std::unique_ptr<qvx::reg::Store> store_;
    std::unique_ptr<win::Process> process_;
    std::unique_ptr<win::ProcessScope> scope_;
};

void BM_SendMessageSameThread(benchmark::State& state) {
    BenchProcess process;
    const HWND window = MakeWindow();
    WPARAM value = 0;
    for (auto _ : state)
        value = static_cast<WPARAM>(win::SendMessageA(window, kPing, value, 0));
    benchmark::DoNotOptimize(value);
    RemoveWindow(window);
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendMessageSameThread);

// The floor: one round trip between two threads that wait on a condition variable each.
std::vector<double> FloorRoundTripsUs(std::size_t count) {
    std::mutex mutex;
    std::condition_variable to_echo;
    std::condition_variable to_caller;
    std::uint64_t sent = 0;      // guarded by mutex
    std::uint64_t answered = 0;  // guarded by mutex
    bool stop = false;           // guarded by mutex
    std::thread echo([&] {
        std::unique_lock held(mutex);
        for (;;) {
            to_echo.wait(held, [&] { return stop || sent != answered; });
            if (stop) return;
            answered = sent;
            to_caller.notify_one();
        }
    });
    std::vector<double> samples;
    samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto start = Steady::now();
        std::unique_lock held(mutex);
        ++sent;
        to_echo.notify_one();
        to_caller.wait(held, [&] { return answered == sent; });
        held.unlock();
        samples.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    {
        std::lock_guard held(mutex);
        stop = true;
    }
    to_echo.notify_one();
    echo.join();
    return samples;
}

void BM_SendMessageCrossThread(benchmark::State& state) {
    BenchProcess process;
    HWND window = nullptr;
    std::mutex made_mutex;
    std::condition_variable made_signal;
    const HANDLE receiver = win::CreateThread(
        nullptr, 0,
        [&]() -> DWORD {
            const HWND made = MakeWindow();
            {
                std::lock_guard held(made_mutex);
                window = made;
            }
            made_signal.notify_one();
            MSG message{};
            while (win::GetMessageA(&message, nullptr, 0, 0) > 0)
                win::DispatchMessageA(&message);
            RemoveWindow(made);
            return 0;
        },
        0, nullptr);
    {
        std::unique_lock held(made_mutex);
        made_signal.wait(held, [&] { return window != nullptr; });
    }
    std::vector<double> samples;
    WPARAM value = 0;
    for (auto _ : state) {
        const auto start = Steady::now();
        value = static_cast<WPARAM>(win::SendMessageA(window, kPing, value, 0));
        samples.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    benchmark::DoNotOptimize(value);
    win::PostMessageA(window, kStop, 0, 0);
    win::WaitForSingleObject(receiver, INFINITE);
    win::CloseHandle(receiver);

    const std::vector<double> floor = FloorRoundTripsUs(samples.size());
    const double median = qvx::bench::Percentile(samples, 50);
    const double floor_median = qvx::bench::Percentile(floor, 50);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = qvx::bench::Percentile(samples, 99);
    state.counters["floor_median_us"] = floor_median;
    state.counters["of_floor"] = floor_median > 0 ? median / floor_median : 0;
}
BENCHMARK(BM_SendMessageCrossThread)->UseRealTime();

void BM_PostAndGetMessage(benchmark::State& state) {
    BenchProcess process;
    const HWND window = MakeWindow();
    MSG message{};
    for (auto _ : state) {
        win::PostMessageA(window, kPing, 1, 0);
        win::GetMessageA(&message, nullptr, 0, 0);
        win::DispatchMessageA(&message);
    }
    RemoveWindow(window);
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostAndGetMessage);

}  // namespace
