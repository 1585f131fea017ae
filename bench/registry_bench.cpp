// Configuration store: warm value reads and writes on an open key, and opening a key path, with
// the store already open and from a cold start (store file opened first).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/access_token.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"

namespace {

using qvx::reg::LocalSystemToken;
using qvx::reg::Session;
using qvx::reg::Store;

// The instance key of the first touchscreen, where the drivers read most of their settings.
constexpr const char* kInstanceKey =
    "SYSTEM\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0000";

// A store file in a temporary folder holding the instance key with a few values.
class BenchStore {
  public:
    BenchStore() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qvx-reg-bench-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        file_ = folder_ / "store.db";
        store_ = Open();
        Session session(*store_, LocalSystemToken());
        HKEY key = nullptr;
        session.CreateKey(HKEY_LOCAL_MACHINE, kInstanceKey, KEY_ALL_ACCESS, &key, nullptr);
        const std::uint8_t port[] = {'C', 'O', 'M', '1', 0};
        session.SetValue(key, "PortName", REG_SZ, port);
        const std::uint8_t baud[] = {0x80, 0x25, 0, 0};
        session.SetValue(key, "Baudrate", REG_DWORD, baud);
        session.CloseKey(key);
    }
    ~BenchStore() {
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::unique_ptr<Store> Open() const {
        std::unique_ptr<Store> store;
        std::string message;
        Store::Open(file_, &store, &message);
        return store;
    }
    Store& Get() { return *store_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::unique_ptr<Store> store_;
};

BenchStore& SharedStore() {
    static BenchStore store;
    return store;
}

void BM_RegistryValueReadWarm(benchmark::State& state) {
    Session session(SharedStore().Get(), LocalSystemToken());
    HKEY key = nullptr;
    session.OpenKey(HKEY_LOCAL_MACHINE, kInstanceKey, KEY_READ, &key);
    std::uint8_t buffer[4];
    for (auto _ : state) {
        DWORD type = 0;
        DWORD size = sizeof buffer;
        benchmark::DoNotOptimize(session.QueryValue(key, "Baudrate", &type, buffer, &size));
    }
}
BENCHMARK(BM_RegistryValueReadWarm);

// Each write is its own transaction, on the disk before it returns.
void BM_RegistryValueWrite(benchmark::State& state) {
    Session session(SharedStore().Get(), LocalSystemToken());
    HKEY key = nullptr;
    session.OpenKey(HKEY_LOCAL_MACHINE, kInstanceKey, KEY_SET_VALUE, &key);
    std::uint32_t counter = 0;
    for (auto _ : state) {
        ++counter;
        const std::uint8_t data[] = {static_cast<std::uint8_t>(counter),
                                     static_cast<std::uint8_t>(counter >> 8), 0, 0};
        benchmark::DoNotOptimize(session.SetValue(key, "TouchMode", REG_DWORD, data));
    }
}
BENCHMARK(BM_RegistryValueWrite);

// The same write into a store in memory: the cost of the store without the disk.
void BM_RegistryValueWriteInMemory(benchmark::State& state) {
    std::unique_ptr<Store> store;
    Store::OpenInMemory(&store);
    Session session(*store, LocalSystemToken());
    HKEY key = nullptr;
    session.CreateKey(HKEY_LOCAL_MACHINE, kInstanceKey, KEY_ALL_ACCESS, &key, nullptr);
    std::uint32_t counter = 0;
    for (auto _ : state) {
        ++counter;
        const std::uint8_t data[] = {static_cast<std::uint8_t>(counter), 0, 0, 0};
        benchmark::DoNotOptimize(session.SetValue(key, "TouchMode", REG_DWORD, data));
    }
}
BENCHMARK(BM_RegistryValueWriteInMemory);

// Opening the six-level instance key path from HKEY_LOCAL_MACHINE and closing it again.
void BM_RegistryKeyPathOpen(benchmark::State& state) {
    Session session(SharedStore().Get(), LocalSystemToken());
    for (auto _ : state) {
        HKEY key = nullptr;
        benchmark::DoNotOptimize(session.OpenKey(HKEY_LOCAL_MACHINE, kInstanceKey, KEY_READ, &key));
        session.CloseKey(key);
    }
}
BENCHMARK(BM_RegistryKeyPathOpen);

// A cold start, as a tool or a newly started program meets it: open the store file (header and
// integrity checks), then the key path, then read one value.
void BM_RegistryKeyPathOpenCold(benchmark::State& state) {
    BenchStore& shared = SharedStore();
    for (auto _ : state) {
        std::unique_ptr<Store> store = shared.Open();
        Session session(*store, LocalSystemToken());
        HKEY key = nullptr;
        session.OpenKey(HKEY_LOCAL_MACHINE, kInstanceKey, KEY_READ, &key);
        std::uint8_t buffer[8];
        DWORD size = sizeof buffer;
        benchmark::DoNotOptimize(session.QueryValue(key, "PortName", nullptr, buffer, &size));
    }
}
BENCHMARK(BM_RegistryKeyPathOpenCold);

}  // namespace
