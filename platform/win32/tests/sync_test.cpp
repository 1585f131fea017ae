// Waits, events, threads, sleeps and critical sections on the test machine's virtual clock:
// results, release order and the virtual milliseconds at which each wait ends.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/critical_section.h"
#include "platform/win32/event.h"
#include "platform/win32/interlocked.h"
#include "platform/win32/last_error.h"
#include "platform/win32/tests/win32_test_support.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace win {
namespace {

// A machine with one user process that the test's thread is bound to.
class SyncTest : public ::testing::Test {
  protected:
    testing::TestMachine machine_;
    std::unique_ptr<Process> process_ = machine_.UserProcess();
    ProcessScope scope_{*process_};
};

// How a wait ended on a thread: its result and the virtual millisecond it returned at.
struct WaitEnd {
    DWORD result = 0;
    DWORD tick = 0;
};

// Starts a thread that waits on the handle for timeout_ms and notes how that ended.
HANDLE StartWaiter(HANDLE handle, DWORD timeout_ms, WaitEnd* end) {
    return CreateThread(
        nullptr, 0,
        [=] {
            end->result = WaitForSingleObject(handle, timeout_ms);
            end->tick = GetTickCount();
            return DWORD{0};
        },
        0, nullptr);
}

struct ReleaseCase {
    std::string name;
    BOOL manual_reset;
    WaitEnd first, second;
    DWORD event_after;  // a poll of the event after both waits
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class EventReleaseTest : public SyncTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Two threads wait up to 1000 ms; the event is set at 100 ms.
TEST_P(EventReleaseTest, SetReleasesWaiters) {
    const ReleaseCase& c = GetParam();
    const HANDLE event = CreateEvent(nullptr, c.manual_reset, FALSE, nullptr);
    WaitEnd first, second;
    const HANDLE threads[] = {StartWaiter(event, 1000, &first), StartWaiter(event, 1000, &second)};
    Sleep(100);
    ASSERT_EQ(SetEvent(event), TRUE);
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(first.result, c.first.result);
    EXPECT_EQ(first.tick, c.first.tick);
    EXPECT_EQ(second.result, c.second.result);
    EXPECT_EQ(second.tick, c.second.tick);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.event_after);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventReleaseTest,
    ::testing::Values(
        // The thread started first waits first and is released; the other times out.
        ReleaseCase{"AutoResetReleasesOne",
                    FALSE,
                    {WAIT_OBJECT_0, 100},
                    {WAIT_TIMEOUT, 1000},
                    WAIT_TIMEOUT},
        ReleaseCase{"ManualResetReleasesAll",
                    TRUE,
                    {WAIT_OBJECT_0, 100},
                    {WAIT_OBJECT_0, 100},
                    WAIT_OBJECT_0}),
    [](const auto& test) { return test.param.name; });

TEST_F(SyncTest, TimeOutEndsAtExactlyTheVirtualMillisecondAsked) {
    const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 5000u);
    Sleep(250);
    EXPECT_EQ(GetTickCount(), 5250u);
}

struct MultipleCase {
    std::string name;
    BOOL wait_all;
    std::vector<int> set;  // which of the three auto-reset events are signalled
    DWORD result;
    std::vector<DWORD> after;  // a poll of each event afterwards
};

void PrintTo(const MultipleCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitMultipleTest : public SyncTest, public ::testing::WithParamInterface<MultipleCase> {};

TEST_P(WaitMultipleTest, ResultAndWhatTheWaitTook) {
    const MultipleCase& c = GetParam();
    HANDLE events[3];
    for (HANDLE& event : events)
        event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    for (const int i : c.set)
        SetEvent(events[i]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, c.wait_all, 0), c.result);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(events[i], 0), c.after[i]) << "event " << i;
}

constexpr DWORD kTaken = WAIT_TIMEOUT;
constexpr DWORD kLeft = WAIT_OBJECT_0;

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitMultipleTest,
    ::testing::Values(
        MultipleCase{"AnyTakesTheLowestSignalled",
                     FALSE,
                     {1, 2},
                     WAIT_OBJECT_0 + 1,
                     {kTaken, kTaken, kLeft}},
        MultipleCase{"AnyWithOnlyTheLast", FALSE, {2}, WAIT_OBJECT_0 + 2, {kTaken, kTaken, kTaken}},
        MultipleCase{"AllTakesEveryOne", TRUE, {0, 1, 2}, WAIT_OBJECT_0, {kTaken, kTaken, kTaken}},
        MultipleCase{
            "AllWithOneMissingTakesNone", TRUE, {0, 2}, WAIT_TIMEOUT, {kLeft, kTaken, kLeft}}),
    [](const auto& test) { return test.param.name; });

TEST_F(SyncTest, WaitAllEndsWhenTheLastObjectIsSignalled) {
    HANDLE events[2] = {CreateEvent(nullptr, TRUE, FALSE, nullptr),
                        CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    const HANDLE setter = CreateThread(
        nullptr, 0,
        [&] {
            Sleep(100);
            SetEvent(events[1]);
            Sleep(200);
            SetEvent(events[0]);
            return DWORD{0};
        },
        0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount(), 300u);
    EXPECT_EQ(WaitForSingleObject(setter, INFINITE), WAIT_OBJECT_0);
}

struct ExitCase {
    std::string name;
    std::function<DWORD()> end;  // runs in the thread at 300 ms
    DWORD exit_code;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadExitTest : public SyncTest, public ::testing::WithParamInterface<ExitCase> {};

// A guard whose destructor notes that the thread's stack was unwound.
struct Unwound {
    LONG* count;
    ~Unwound() { InterlockedIncrement(count); }
};

TEST_P(ThreadExitTest, HandleIsSignalledAtTheEndWithTheExitCode) {
    LONG unwound = 0;
    DWORD id_inside = 0;
    DWORD id = 0;
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [&] {
            Unwound guard{&unwound};
            id_inside = GetCurrentThreadId();
            Sleep(300);
            return GetParam().end();
        },
        0, &id);
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 299), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount(), 300u);
    EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
    EXPECT_EQ(code, GetParam().exit_code);
    EXPECT_EQ(unwound, 1);
    EXPECT_EQ(id_inside, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(CloseHandle(thread), TRUE);
}

DWORD ExitOneCallDown() {
    ExitThread(9);
}
DWORD ExitTwoCallsDown() {
    return ExitOneCallDown() + 1;
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadExitTest,
                         ::testing::Values(ExitCase{"Return", [] { return DWORD{7}; }, 7},
                                           ExitCase{"ExitThread", [] { return ExitTwoCallsDown(); },
                                                    9}),
                         [](const auto& test) { return test.param.name; });

TEST_F(SyncTest, SuspendedThreadRunsOnlyOnceResumed) {
    LONG ran_at = -1;
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [&] {
            InterlockedExchange(&ran_at, static_cast<LONG>(GetTickCount()));
            return DWORD{0};
        },
        CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 1000), WAIT_TIMEOUT);
    EXPECT_EQ(ran_at, -1);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ran_at, 1000);
}

// The process waits for its threads: one that closed its own handle and runs on, and one that
// was never resumed, which ends without running its routine.
TEST(ProcessEndTest, WaitsForItsThreadsToEnd) {
    testing::TestMachine machine;
    LONG finished_at = 0;
    LONG suspended_ran = 0;
    {
        auto process = machine.UserProcess();
        ProcessScope scope(*process);
        HANDLE own = nullptr;
        own = CreateThread(
            nullptr, 0,
            [&] {
                CloseHandle(own);
                Sleep(2000);
                InterlockedExchange(&finished_at, static_cast<LONG>(GetTickCount()));
                return DWORD{0};
            },
            0, nullptr);
        CreateThread(
            nullptr, 0,
            [&] {
                InterlockedIncrement(&suspended_ran);
                return DWORD{0};
            },
            CREATE_SUSPENDED, nullptr);
        Sleep(0);
        EXPECT_EQ(process->HandleCount(), 1u);  // the suspended thread's handle
    }
    EXPECT_EQ(finished_at, 2000);
    EXPECT_EQ(suspended_ran, 0);
}

struct Marker : KernelObject {};

struct BadWaitCase {
    std::string name;
    // Makes the wait's handles from a signalled auto-reset event, a closed handle and a handle
    // of an object that cannot be waited for.
    std::function<std::vector<HANDLE>(HANDLE event, HANDLE closed, HANDLE other)> handles;
    BOOL wait_all;
    DWORD error;
    int count = -1;  // the count passed; -1: the number of handles
};

void PrintTo(const BadWaitCase& c, std::ostream* os) {
    *os << c.name;
}

class BadWaitTest : public SyncTest, public ::testing::WithParamInterface<BadWaitCase> {};

// A failed wait takes nothing from the objects it names.
TEST_P(BadWaitTest, FailsWithTheErrorAndTakesNothing) {
    const BadWaitCase& c = GetParam();
    const HANDLE event = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    const HANDLE closed = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    CloseHandle(closed);
    const HANDLE other = process_->AddHandle(std::make_shared<Marker>());
    const std::vector<HANDLE> handles = c.handles(event, closed, other);
    SetLastError(ERROR_SUCCESS);
    const DWORD count = c.count < 0 ? static_cast<DWORD>(handles.size()) : c.count;
    EXPECT_EQ(WaitForMultipleObjects(count, handles.data(), c.wait_all, 1000), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BadWaitTest,
    ::testing::Values(BadWaitCase{"ClosedHandle",
                                  [](HANDLE e, HANDLE closed, HANDLE) {
                                      return std::vector{e, closed};
                                  },
                                  FALSE, ERROR_INVALID_HANDLE},
                      BadWaitCase{"NotWaitable",
                                  [](HANDLE e, HANDLE, HANDLE other) {
                                      return std::vector{e, other};
                                  },
                                  FALSE, ERROR_INVALID_HANDLE},
                      BadWaitCase{"NoHandles",
                                  [](HANDLE e, HANDLE, HANDLE) { return std::vector{e}; }, FALSE,
                                  ERROR_INVALID_PARAMETER, 0},
                      BadWaitCase{"MoreThanMaximum",
                                  [](HANDLE e, HANDLE, HANDLE) {
                                      return std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, e);
                                  },
                                  FALSE, ERROR_INVALID_PARAMETER},
                      BadWaitCase{"WaitAllNamesOneObjectTwice",
                                  [](HANDLE e, HANDLE, HANDLE) {
                                      return std::vector{e, e};
                                  },
                                  TRUE, ERROR_INVALID_PARAMETER}),
    [](const auto& test) { return test.param.name; });

TEST_F(SyncTest, EventCallsRefuseOtherHandles) {
    const HANDLE thread = CreateThread(
        nullptr, 0, [] { return DWORD{0}; }, 0, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetEvent(thread), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResetEvent(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResumeThread(nullptr), 0xFFFFFFFFu);
}

TEST_F(SyncTest, PseudoHandleNamesTheCallingThread) {
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(GetCurrentThread(), &code), TRUE);
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(GetCurrentThread()), 0u);
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 40), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), 40u);
}

TEST_F(SyncTest, SleepZeroLetsAnotherThreadRunWithoutMovingTime) {
    LONG ran = 0;
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [&] {
            InterlockedIncrement(&ran);
            return DWORD{0};
        },
        0, nullptr);
    EXPECT_EQ(ran, 0);  // it has not had a turn yet
    Sleep(0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
}

TEST_F(SyncTest, CriticalSectionKeepsAnotherThreadOutUntilTheLastLeave) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);
    const HANDLE other = CreateThread(
        nullptr, 0,
        [&] {
            const BOOL tried = TryEnterCriticalSection(&section);
            EnterCriticalSection(&section);
            const DWORD entered_at = GetTickCount();
            LeaveCriticalSection(&section);
            return tried ? DWORD{0xBAD} : entered_at;
        },
        0, nullptr);
    Sleep(500);  // held across a wait on the clock
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    Sleep(100);  // still held once
    LeaveCriticalSection(&section);
    EXPECT_EQ(WaitForSingleObject(other, INFINITE), WAIT_OBJECT_0);
    DWORD entered_at = 0;
    GetExitCodeThread(other, &entered_at);
    EXPECT_EQ(entered_at, 600u);
    // The other thread's one Enter and one Leave left the section free.
    EXPECT_EQ(section.owning_thread, 0u);
    EXPECT_EQ(section.recursion_count, 0);
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

TEST_F(SyncTest, ExtraConditionEndsAWaitAfterTheObjects) {
    const HANDLE events[] = {CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    bool ready = false;  // guarded by the clock's lock
    const HANDLE setter = CreateThread(
        nullptr, 0,
        [&] {
            Sleep(250);
            process_->clock().update([&] { ready = true; });
            return DWORD{0};
        },
        0, nullptr);
    const auto also_ready = [&] { return ready; };
    EXPECT_EQ(WaitForObjectsOr(events, false, 1000, also_ready), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(GetTickCount(), 250u);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForObjectsOr(events, false, 1000, also_ready), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(setter, INFINITE), WAIT_OBJECT_0);
}

TEST(NamedEventTest, OneEventPerNameInTheMachine) {
    testing::TestMachine machine;
    auto first = machine.UserProcess(1000);
    auto second = machine.UserProcess(1001);
    HANDLE made = nullptr;
    {
        ProcessScope scope(*first);
        made = CreateEvent(nullptr, TRUE, FALSE, "QvxReady");
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    }
    ProcessScope scope(*second);
    // The second create's initial state is not looked at: the event stays non-signalled.
    const HANDLE again = CreateEvent(nullptr, FALSE, TRUE, "QvxReady");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    const HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, "QvxReady");
    SetEvent(opened);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    {
        ProcessScope back(*first);
        EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_OBJECT_0);
    }

    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "qvxready"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(CreateEvent(nullptr, TRUE, FALSE, "Other"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // Another machine has names of its own.
    testing::TestMachine elsewhere;
    auto stranger = elsewhere.UserProcess();
    ProcessScope there(*stranger);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "QvxReady"), nullptr);
}

TEST(NamedEventTest, NameIsFreeOnceItsLastHandleCloses) {
    testing::TestMachine machine;
    auto process = machine.UserProcess();
    ProcessScope scope(*process);
    const HANDLE first = CreateEvent(nullptr, TRUE, TRUE, "QvxStop");
    CloseHandle(first);
    const HANDLE second = CreateEvent(nullptr, TRUE, FALSE, "QvxStop");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
}

struct InterlockedCase {
    std::string name;
    LONG before;
    std::function<LONG(LONG*)> call;
    LONG result, after;
};

void PrintTo(const InterlockedCase& c, std::ostream* os) {
    *os << c.name;
}

class InterlockedTest : public ::testing::TestWithParam<InterlockedCase> {};

TEST_P(InterlockedTest, ResultAndStoredValue) {
    const InterlockedCase& c = GetParam();
    LONG value = c.before;
    EXPECT_EQ(c.call(&value), c.result);
    EXPECT_EQ(value, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Interlocked, InterlockedTest,
    ::testing::Values(
        InterlockedCase{"IncrementGivesTheNewValue", 5, InterlockedIncrement, 6, 6},
        InterlockedCase{"IncrementWraps", std::numeric_limits<LONG>::max(), InterlockedIncrement,
                        std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::min()},
        InterlockedCase{"DecrementBelowZero", 0, InterlockedDecrement, -1, -1},
        InterlockedCase{"ExchangeGivesTheOldValue", 3,
                        [](LONG* v) { return InterlockedExchange(v, 40); }, 3, 40},
        InterlockedCase{"ExchangeAddGivesTheOldValue", 3,
                        [](LONG* v) { return InterlockedExchangeAdd(v, -5); }, 3, -2},
        InterlockedCase{"CompareExchangeStoresOnAMatch", 7,
                        [](LONG* v) { return InterlockedCompareExchange(v, 1, 7); }, 7, 1},
        InterlockedCase{"CompareExchangeLeavesAMismatch", 8,
                        [](LONG* v) { return InterlockedCompareExchange(v, 1, 7); }, 8, 8}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace win
