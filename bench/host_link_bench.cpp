// The host link's cost: IOCTL_QVX_GET_STATUS round trips from a user program through the host's
// socket (the client's write, the host's reader, which runs the request itself, its reply, and
// the waiting call, which reads its reply itself), against the same request made in the host's
// own process, and against a bare ping-pong over a socket pair (the floor: the same two
// wake-ups). One machine in this process serves both: the host's socket server over its kernel,
// and a user process of that kernel. Counters: round_trips_per_s, and for the socket its share
// of each floor (of_in_process, of_ping_pong).
//
// And the idle host's cost: the same machine with no client, left alone for a few seconds, as
// the process's CPU use (cpu_percent), against one thread that wakes every 55 ms through the
// clock and does nothing else (the driver's tick period; of_floor).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/qvxtch/qvxtch_control.h"
#include "host/com_port_choice.h"
#include "host/machine.h"
#include "host/socket_server.h"
#include "platform/backends/recording_beep_sink.h"
#include "platform/backends/recording_pointer_sink.h"
#include "platform/base/clock.h"
#include "platform/nt/user_process.h"
#include "platform/registry/store.h"
#include "platform/win32/host_connection.h"

namespace {

using qvx::host::Machine;
using qvx::host::SocketServer;

// The machine with a touchscreen on a simulated COM1 whose controller stays silent, and the
// socket server over it in a folder of its own. Made on first use by the thread that runs the
// benchmarks, which also ends it.
class LinkRig {
  public:
    static LinkRig* Get(std::string* error) {
        static std::unique_ptr<LinkRig> rig;
        static std::string failure;
        if (rig == nullptr && failure.empty()) {
            auto made = std::unique_ptr<LinkRig>(new LinkRig);
            failure = made->Start();
            if (failure.empty()) rig = std::move(made);
        }
        *error = failure;
        return rig.get();
    }
    ~LinkRig() {
        server_.reset();
        if (machine_ != nullptr) machine_->Shutdown();
        std::filesystem::remove_all(folder_);
    }

    nt::Kernel& kernel() { return machine_->kernel(); }
    const std::filesystem::path& socket_path() const { return socket_path_; }

  private:
    LinkRig() = default;

    std::string Start() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qvx_host_link_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const std::filesystem::path script = folder_ / "quiet.touch";
        std::ofstream(script) << "wait 86400000\n";
        std::string error;
        auto port = qvx::host::ParseComPortChoice(1, "sim:KR3,script=" + script.string(), &error);
        if (!port) return "COM1: " + error;
        if (qvx::reg::Store::OpenInMemory(&store_) != ERROR_SUCCESS) return "no store";
        qvx::host::MachineConfig config;
        config.ports.push_back(std::move(*port));
        machine_ = std::make_unique<Machine>(clock_, *store_, std::move(config), pointer_, beep_);
        if (!machine_->Boot(&error)) return "the machine does not boot: " + error;
        if (!NT_SUCCESS(machine_->device_start_status())) return "QvxTch0 did not start";
        socket_path_ = folder_ / "run" / win::kHostSocketName;
        std::string message;
        if (SocketServer::Start(machine_->kernel(), *store_, "win2000", socket_path_, nullptr, {},
                                &server_, &message) != SocketServer::StartResult::kListening)
            return "no socket: " + message;
        return "";
    }

    qvx::RealClock clock_;
    std::filesystem::path folder_;
    std::filesystem::path socket_path_;
    std::unique_ptr<qvx::reg::Store> store_;
    qvx::backends::RecordingPointerSink pointer_{&clock_};
    qvx::backends::RecordingBeepSink beep_{clock_};
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<SocketServer> server_;
};

constexpr std::uint32_t kGenericReadWrite = 0xC0000000;
constexpr std::uint32_t kShareReadWrite = 3;

// The floors' rates, once measured, for the socket's share of them.
double in_process_rate = 0;
double ping_pong_rate = 0;

void Report(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    const double seconds = std::chrono::duration<double>(spent).count();
    const double rate = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["round_trips_per_s"] = rate;
    state.SetItemsProcessed(state.iterations());
}

void BM_StatusInProcess(benchmark::State& state) {
    std::string error;
    LinkRig* rig = LinkRig::Get(&error);
    if (rig == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    nt::UserProcess process(rig->kernel(), "bench", "");
    HANDLE device = nullptr;
    if (process.CreateFile(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device) !=
        STATUS_SUCCESS) {
        state.SkipWithError("QvxTch0 does not open");
        return;
    }
    qvxtch::TouchStatus status{};
    std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(&status), sizeof status);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const nt::IoResult result =
            process.DeviceIoControl(device, qvxtch::IOCTL_QVX_GET_STATUS, {}, out);
        if (result.status != STATUS_SUCCESS) state.SkipWithError("GET_STATUS failed");
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    Report(state, spent);
    in_process_rate = state.counters["round_trips_per_s"];
    process.CloseHandle(device);
}
BENCHMARK(BM_StatusInProcess)->UseRealTime();

// What the machine gives at best: 64 bytes there and back between two threads over a Unix
// socket pair, with no frames and no requests (two wake-ups per round trip, as the host link).
void BM_SocketPairPingPong(benchmark::State& state) {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char bytes[64];
        while (::recv(fd, bytes, sizeof bytes, MSG_WAITALL) == sizeof bytes) {
            if (::send(fd, bytes, sizeof bytes, 0) != sizeof bytes) break;
        }
    });
    char bytes[64] = {};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (::send(fds[0], bytes, sizeof bytes, 0) != sizeof bytes ||
            ::recv(fds[0], bytes, sizeof bytes, MSG_WAITALL) != sizeof bytes)
            state.SkipWithError("the echo ended");
    }
    Report(state, std::chrono::steady_clock::now() - start);
    ping_pong_rate = state.counters["round_trips_per_s"];
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

void BM_StatusThroughSocket(benchmark::State& state) {
    std::string error;
    LinkRig* rig = LinkRig::Get(&error);
    if (rig == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::shared_ptr<win::DeviceGateway> gateway;
    if (win::ConnectToHostAt(rig->socket_path(), &gateway, &error) != ERROR_SUCCESS) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint64_t device = 0;
    if (gateway->Open(u"\\\\.\\QvxTch0", kGenericReadWrite, kShareReadWrite, &device) !=
        STATUS_SUCCESS) {
        state.SkipWithError("QvxTch0 does not open through the socket");
        return;
    }
    qvxtch::TouchStatus status{};
    std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(&status), sizeof status);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto result = gateway->DeviceControl(device, qvxtch::IOCTL_QVX_GET_STATUS, {}, out);
        if (result.status != STATUS_SUCCESS) state.SkipWithError("GET_STATUS failed");
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    Report(state, spent);
    if (in_process_rate > 0)
        state.counters["of_in_process"] = state.counters["round_trips_per_s"] / in_process_rate;
    if (ping_pong_rate > 0)
        state.counters["of_ping_pong"] = state.counters["round_trips_per_s"] / ping_pong_rate;
    gateway->Close(device);
}
BENCHMARK(BM_StatusThroughSocket)->UseRealTime();

constexpr auto kIdleSpan = std::chrono::seconds(5);
constexpr auto kTickPeriod = std::chrono::milliseconds(55);
double idle_floor_percent = 0;

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}
double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}
double ThreadCpuSeconds() {
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The floor: one thread that wakes every tick period through the real clock, its own CPU time
// over the span.
void BM_IdleTickFloor(benchmark::State& state) {
    qvx::RealClock clock;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        double cpu_s = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread ticker([&] {
            const double begun = ThreadCpuSeconds();
            while (!stop.load())
                clock.sleep_for(kTickPeriod);
            cpu_s = ThreadCpuSeconds() - begun;
        });
        std::this_thread::sleep_for(kIdleSpan);
        stop.store(true);
        ticker.join();
        const double wall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        idle_floor_percent = 100 * cpu_s / wall_s;
    }
    state.counters["cpu_percent"] = idle_floor_percent;
}
BENCHMARK(BM_IdleTickFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The idle host: the machine (touchscreen on a quiet simulated line) and its listening socket,
// no client; the process's CPU time over the span while this thread sleeps.
void BM_IdleHost(benchmark::State& state) {
    std::string error;
    LinkRig* rig = LinkRig::Get(&error);
    if (rig == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // what a client left settles
        const double cpu_before = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kIdleSpan);
        const double cpu_s = ProcessCpuSeconds() - cpu_before;
        const double wall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = 100 * cpu_s / wall_s;
    }
    state.counters["cpu_percent"] = percent;
    if (idle_floor_percent > 0) state.counters["of_floor"] = percent / idle_floor_percent;
}
BENCHMARK(BM_IdleHost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
