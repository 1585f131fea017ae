// The host link's cost: IOCTL_QVX_GET_STATUS round trips from a user program through the host's
// socket (client write, host reader, the client thread's worker, the request, reply write, the
// client's reader, the waiting call), against the same request made in the host's own process
// (the floor). One machine in this process serves both: the host's socket server over its
// kernel, and a user process of that kernel. Counters: round_trips_per_s, and for the socket
// its share of the floor (of_in_process).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// The floor's rate, once measured, for the socket's share of it.
double in_process_rate = 0;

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
    gateway->Close(device);
}
BENCHMARK(BM_StatusThroughSocket)->UseRealTime();

// What the machine gives at best: 64 bytes there and back between two threads over a Unix
// socket pair, with no frames and no requests (two wake-ups per round trip; the host link has
// four, and the request).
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
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

}  // namespace
