// The floor under the driver's latency on this machine: five bytes written on a pty's master
// until a thread blocked in poll on the slave has read them, paced and counted as
// BM_QvxTchReportLatency paces its reports. The tty line's reader thread pays this much before
// the driver stack sees a byte.
//
//   build/release/bench/qvx_bench --benchmark_filter=PtyReadLatency   (about 20 seconds)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "bench/percentile.h"

namespace qvx::bench {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kWrites = 10000;
constexpr auto kSpacing = 2ms;
constexpr std::array<std::uint8_t, 5> kReport{0xC0, 0x00, 0x40, 0x00, 0x40};

// A pty whose slave a thread reads, noting when each read returned.
class SlaveReader {
  public:
    bool open() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char path[128] = {};
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, path, sizeof path) != 0) {
            return false;
        }
        slave_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave_ < 0) return false;
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        reader_ = std::thread([this] { read_loop(); });
        return true;
    }
    ~SlaveReader() {
        if (reader_.joinable()) {
            stopping_ = true;
            ::close(master_);  // the slave sees a hang-up and the reader ends
            master_ = -1;
            reader_.join();
        }
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    // Writes the bytes and waits until the reader has read them all; the time from the return of
    // write() until the last read returned (below zero when the reader was done first), or
    // nothing when the bytes did not arrive.
    std::optional<double> round_trip_us(std::span<const std::uint8_t> bytes) {
        std::size_t wanted = 0;
        {
            std::lock_guard held(mutex_);
            wanted = received_ + bytes.size();
        }
        [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        const Steady::time_point written = Steady::now();
        std::unique_lock held(mutex_);
        if (!arrived_.wait_for(held, 200ms, [&] { return received_ >= wanted; }))
            return std::nullopt;
        return std::chrono::duration<double, std::micro>(last_read_ - written).count();
    }

  private:
    void read_loop() {
        std::array<std::uint8_t, 256> buffer{};
        while (!stopping_) {
            pollfd fd{slave_, POLLIN, 0};
            if (::poll(&fd, 1, -1) < 0 || (fd.revents & (POLLHUP | POLLERR))) return;
            const ssize_t n = ::read(slave_, buffer.data(), buffer.size());
            const Steady::time_point at = Steady::now();
            if (n <= 0) continue;
            {
                std::lock_guard held(mutex_);
                received_ += static_cast<std::size_t>(n);
                last_read_ = at;
            }
            arrived_.notify_all();
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t received_ = 0;  // guarded by mutex_
    Steady::time_point last_read_;
    std::thread reader_;
};

void BM_PtyReadLatency(benchmark::State& state) {
    SlaveReader pty;
    if (!pty.open()) return state.SkipWithError("cannot make a pty");
    std::vector<double> samples;
    samples.reserve(kWrites);
    std::size_t missing = 0;
    for (auto _ : state) {
        Steady::time_point slot = Steady::now();
        for (std::size_t i = 0; i < kWrites; ++i) {
            slot = std::max(slot + kSpacing, Steady::now());
            std::this_thread::sleep_until(slot);
            const std::optional<double> us = pty.round_trip_us(kReport);
            if (us) samples.push_back(*us);
            if (!us) ++missing;
        }
    }
    state.counters["p50_us"] = Percentile(samples, 50);
    state.counters["p99_us"] = Percentile(samples, 99);
    state.counters["max_us"] = Percentile(samples, 100);
    state.counters["missing"] = static_cast<double>(missing);
}
BENCHMARK(BM_PtyReadLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx::bench
