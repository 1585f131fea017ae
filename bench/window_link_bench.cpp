// Windows across programs: a message sent from one program to a window of another through the
// host's broker (the sender's link, the host's lane, which waits for the answer, the delivery on
// the receiver's link, its answer, the reply), against the host link's plain round trip (a window
// request the broker answers at once) in the same run. The receiver answers on its link's
// reading thread, as the window layer's delivery thread would hand it on. Counters: the median
// and 99th percentile round trip in microseconds, and the send's share of the plain round trip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "host/machine.h"
#include "host/socket_server.h"
#include "host/window_broker.h"
#include "platform/backends/recording_beep_sink.h"
#include "platform/backends/recording_pointer_sink.h"
#include "platform/base/clock.h"
#include "platform/registry/store.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/host_window_record.h"

namespace {

using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::WindowRequest;

// A machine with no ports, its socket server and the broker, in a folder of their own.
class WindowRig {
  public:
    // Builds the rig on the first call and keeps it for the rest of the process. A start that
    // fails is remembered in `failure`, so every later call gets the same message and nullptr
    // without trying again. After a good start `failure` stays empty, so `*error` is set empty.
    static WindowRig* Get(std::string* error) {
        static std::unique_ptr<WindowRig> rig;
        static std::string failure;
        if (rig == nullptr && failure.empty()) {
            // The constructor is private, so `std::make_unique` cannot reach it; `new` inside the
            // class can.
            auto made = std::unique_ptr<WindowRig>(new WindowRig);
            // Only a rig whose Start returned an empty string is kept. Otherwise `made` is
            // destroyed at the end of the block, and its destructor shuts down whatever Start had
            // already made.
            failure = made->Start();
            if (failure.empty()) rig = std::move(made);
        }
        *error = failure;
        return rig.get();
    }
    ~WindowRig() {
        // The server was started on the machine's kernel, so it goes first, before the machine it
        // serves is shut down.
        server_.reset();
        if (machine_ != nullptr) machine_->Shutdown();
        std::filesystem::remove_all(folder_);
    }
    // Each call opens a new link on the rig's socket. ConnectToHostAt hands back a DeviceGateway,
    // which is cast down to HostLink; the result is nullptr when the connect fails or the gateway
    // is not a HostLink.
    std::shared_ptr<win::HostLink> Connect(std::string* error) {
        std::shared_ptr<win::DeviceGateway> gateway;
        if (win::ConnectToHostAt(socket_path_, &gateway, error) != ERROR_SUCCESS) return nullptr;
        return std::dynamic_pointer_cast<win::HostLink>(gateway);
    }

  private:
    WindowRig() = default;
    std::string Start() {
        // The folder is named by process id and cleared first, so nothing from a run that had the
        // same id is left in it. Start returns an empty string on success, otherwise the reason it
        // stopped.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qvx_window_link_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        if (qvx::reg::Store::OpenInMemory(&store_) != ERROR_SUCCESS) return "no store";
        machine_ = std::make_unique<qvx::host::Machine>(clock_, *store_, qvx::host::MachineConfig{},
                                                        pointer_, beep_);
        std::string error;
        if (!machine_->Boot(&error)) return "the machine does not boot: " + error;
        socket_path_ = folder_ / "run" / win::kHostSocketName;
        qvx::host::SocketServices services;
        // The broker is what answers the socket's window requests.
        services.windows = &broker_;
        std::string message;
        if (qvx::host::SocketServer::Start(machine_->kernel(), *store_, "win2000", socket_path_,
                                           nullptr, std::move(services), &server_, &message) !=
            qvx::host::SocketServer::StartResult::kListening)
            return "no socket: " + message;
        return "";
    }

    // Members are built in declaration order and destroyed in reverse. So the clock exists before
    // the broker and sinks that get it, and the store before the machine. The machine and server
    // are destroyed before the store, sinks and clock they refer to.
    qvx::RealClock clock_;
    qvx::host::WindowBroker broker_{clock_};
    std::filesystem::path folder_;
    std::filesystem::path socket_path_;
    std::unique_ptr<qvx::reg::Store> store_;
    qvx::backends::RecordingPointerSink pointer_{&clock_};
    qvx::backends::RecordingBeepSink beep_{clock_};
    std::unique_ptr<qvx::host::Machine> machine_;
    std::unique_ptr<qvx::host::SocketServer> server_;
};

// `window` defaults to 0 for requests that name no window, such as a block allocation.
Message WindowRequestOf(WindowRequest kind, std::uint32_t window = 0) {
    Message request;
    request.type = MessageType::kWindow;
    request.kind = static_cast<std::uint32_t>(kind);
    request.window = window;
    return request;
}

// Set by the plain round trip and read by the cross-program send for `of_plain`. It stays 0, and
// `of_plain` is left out, when the plain benchmark has not run before the send.
double plain_median_us = 0;

void Report(benchmark::State& state, const std::vector<double>& samples_us) {
    state.counters["median_us"] = qvx::bench::Percentile(samples_us, 50);
    state.counters["p99_us"] = qvx::bench::Percentile(samples_us, 99);
    // Lets the library report calls per second next to the percentiles.
    state.SetItemsProcessed(state.iterations());
}

void BM_WindowRequestRoundTrip(benchmark::State& state) {
    std::string error;
    WindowRig* rig = WindowRig::Get(&error);
    auto link = rig != nullptr ? rig->Connect(&error) : nullptr;
    if (link == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> samples_us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A withdrawal of a window the program never published: the broker answers at once.
        const auto reply = link->Call(WindowRequestOf(WindowRequest::kWithdraw, 2));
        samples_us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        // The library ends the loop after this iteration, so a lost link stops the run instead of
        // timing failures.
        if (!reply) state.SkipWithError("the link was lost");
    }
    Report(state, samples_us);
    // Reads back the median just set in Report, for the send's ratio.
    plain_median_us = state.counters["median_us"];
}
BENCHMARK(BM_WindowRequestRoundTrip)->UseRealTime();

void BM_SendMessageAcrossPrograms(benchmark::State& state) {
    std::string error;
    WindowRig* rig = WindowRig::Get(&error);
    // Two links on the one machine stand for two programs: one sends, the other owns the window.
    auto sender = rig != nullptr ? rig->Connect(&error) : nullptr;
    auto receiver = rig != nullptr ? rig->Connect(&error) : nullptr;
    if (sender == nullptr || receiver == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The receiver's handle block comes back as the result; 0 means none. The block's number is
    // then used as the window's handle.
    const auto block = receiver->Call(WindowRequestOf(WindowRequest::kAllocateBlock));
    if (!block || block->result == 0) {
        state.SkipWithError("no handle block");
        return;
    }
    const auto window = static_cast<std::uint32_t>(block->result);
    win::host_link::WindowRecord record;
    record.handle = window;
    record.class_name = "BenchWindow";
    Message publish = WindowRequestOf(WindowRequest::kPublish, window);
    publish.bytes = win::host_link::EncodeWindowRecords(std::span(&record, 1));
    receiver->Call(std::move(publish));
    // The handler holds a plain pointer, not the shared_ptr. A link that stored a handler owning
    // that same link would keep itself alive.
    win::HostLink* answering = receiver.get();
    receiver->SetWindowHandler([answering](const Message& delivery) {
        // Only deliveries with a nonzero request id are answered. The answer is wparam + 1.
        if (delivery.request_id != 0)
            answering->AnswerWindow(delivery.request_id,
                                    static_cast<std::int64_t>(delivery.wparam) + 1);
    });
    std::vector<double> samples_us;
    std::uint64_t count = 0;
    for (auto _ : state) {
        Message send = WindowRequestOf(WindowRequest::kSend, window);
        send.message = 1125;
        // Each send carries a fresh wparam, so the reply check below ties the answer to this send.
        // For example, send 7 carries wparam 7 and must come back with 8.
        send.wparam = ++count;
        send.timeout_ms = 5000;
        const auto start = std::chrono::steady_clock::now();
        const auto reply = sender->Call(std::move(send));
        samples_us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (!reply || reply->status != STATUS_SUCCESS ||
            reply->result != static_cast<std::int64_t>(count) + 1)
            state.SkipWithError("the send was not answered");
    }
    Report(state, samples_us);
    if (plain_median_us > 0)
        state.counters["of_plain"] = state.counters["median_us"] / plain_median_us;
    // Cleared before the links go out of scope, so no delivery reaches a handler whose link is
    // being released.
    receiver->SetWindowHandler({});
}
BENCHMARK(BM_SendMessageAcrossPrograms)->UseRealTime();

}  // namespace
