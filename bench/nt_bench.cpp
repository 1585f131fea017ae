// The kernel stand-in's hot paths: a request from IoCallDriver to its completion routine, and a
// kernel timer expiring into its deferred call.
#include <benchmark/benchmark.h>

#include "platform/base/clock.h"
#include "platform/nt/device_object.h"
#include "platform/nt/dpc.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/timer.h"

namespace {

NTSTATUS CompleteAtOnce(nt::DEVICE_OBJECT*, nt::IRP* irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    nt::IoCompleteRequest(irp, nt::IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS BenchEntry(nt::DRIVER_OBJECT* driver, nt::UNICODE_STRING*) {
    driver->MajorFunction[nt::IRP_MJ_DEVICE_CONTROL] = CompleteAtOnce;
    return STATUS_SUCCESS;
}

NTSTATUS FreeRequest(nt::DEVICE_OBJECT*, nt::IRP* irp, nt::PVOID context) {
    ++*static_cast<std::int64_t*>(context);
    nt::IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Allocate, pass to the driver, complete, run the completion routine, free.
void BM_RequestRoundTrip(benchmark::State& state) {
    qvx::RealClock clock;
    nt::Kernel kernel(clock);
    nt::DRIVER_OBJECT* driver = nullptr;
    kernel.drivers().Load(nt::DriverImage{u"Bench", BenchEntry, {}}, u"", &driver);
    nt::DEVICE_OBJECT* device = nullptr;
    nt::IoCreateDevice(driver, 0, nullptr, nt::FILE_DEVICE_UNKNOWN, 0, nt::FALSE, &device);
    std::int64_t completed = 0;
    for (auto _ : state) {
        nt::IRP* irp = nt::IoAllocateIrp(device->StackSize, nt::FALSE);
        nt::IoGetNextIrpStackLocation(irp)->MajorFunction = nt::IRP_MJ_DEVICE_CONTROL;
        nt::IoSetCompletionRoutine(irp, FreeRequest, &completed, nt::TRUE, nt::TRUE, nt::TRUE);
        benchmark::DoNotOptimize(nt::IoCallDriver(device, irp));
    }
    state.SetItemsProcessed(completed);
    nt::IoDeleteDevice(device);
    kernel.drivers().Unload(driver);
}
BENCHMARK(BM_RequestRoundTrip);

void CountTick(nt::KDPC*, nt::PVOID context, nt::PVOID, nt::PVOID) {
    ++*static_cast<std::int64_t*>(context);
}

// Set a 1 ms timer and let virtual time run past it, so that its deferred call has run (at the
// due instant itself the waiting thread may be the one that runs first).
void BM_TimerDpcCycle(benchmark::State& state) {
    qvx::VirtualClock clock;
    nt::Kernel kernel(clock);
    nt::KTIMER timer;
    nt::KDPC dpc;
    std::int64_t ticks = 0;
    nt::KeInitializeTimer(&timer);
    nt::KeInitializeDpc(&dpc, CountTick, &ticks);
    nt::LARGE_INTEGER due{};
    due.QuadPart = -10000;
    for (auto _ : state) {
        nt::KeSetTimer(&timer, due, &dpc);
        clock.run_for(std::chrono::milliseconds(2));
    }
    state.SetItemsProcessed(ticks);
}
BENCHMARK(BM_TimerDpcCycle);

}  // namespace
