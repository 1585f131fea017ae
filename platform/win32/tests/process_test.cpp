// The process record: which process a thread's calls act for, and its handles.
#include "platform/win32/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

struct Marker : KernelObject {};

TEST(ProcessTest, ThreadActsForTheProcessItIsBoundTo) {
    testing::TestMachine machine;
    auto first = machine.UserProcess(1000);
    auto second = machine.UserProcess(1001);
    EXPECT_EQ(Process::CurrentOrNull(), nullptr);
    {
        ProcessScope outer(*first);
        EXPECT_EQ(&Process::Current(), first.get());
        {
            ProcessScope inner(*second);
            EXPECT_EQ(&Process::Current(), second.get());
        }
        EXPECT_EQ(&Process::Current(), first.get());
    }
    EXPECT_EQ(Process::CurrentOrNull(), nullptr);
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(first->registry().Token().User().ToString(),
              qvx::reg::Sid::ForUnixUser(1000).ToString());
}

TEST(ProcessTest, HandlesBelongToTheirProcessAndCloseOnce) {
    testing::TestMachine machine;
    auto first = machine.UserProcess(1000);
    auto second = machine.UserProcess(1001);
    ProcessScope scope(*first);
    const HANDLE handle = first->AddHandle(std::make_shared<Marker>());
    EXPECT_NE(first->Object<Marker>(handle), nullptr);
    EXPECT_EQ(second->Object<Marker>(handle), nullptr);

    EXPECT_EQ(CloseHandle(handle), TRUE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CloseHandle(handle), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(first->HandleCount(), 0u);
}

TEST(ProcessTest, FlavoursByName) {
    EXPECT_EQ(ParseFlavour("Win98"), Flavour::kWin98);
    EXPECT_EQ(ParseFlavour("nt4"), Flavour::kNt4);
    EXPECT_EQ(ParseFlavour("win2k"), std::nullopt);
    EXPECT_EQ(FlavourName(Flavour::kWin95), "win95");
}

// A layer's state for the process: one per key, made once, ended the last made first while
// the process's handles are still open.
struct RecordingAttachment : ProcessAttachment {
    RecordingAttachment(std::vector<std::string>* log, std::string name, Process* process,
                        HANDLE handle)
        : log(log), name(std::move(name)), process(process), handle(handle) {}
    void ProcessEnding() override {
        log->push_back(name + (process->Object<Marker>(handle) != nullptr ? " open" : " closed"));
    }
    std::vector<std::string>* log;
    std::string name;
    Process* process;
    HANDLE handle;
};

TEST(ProcessTest, AttachmentsEndLastMadeFirstBeforeTheHandlesClose) {
    testing::TestMachine machine;
    std::vector<std::string> log;
    {
        auto process = machine.UserProcess();
        const HANDLE handle = process->AddHandle(std::make_shared<Marker>());
        static const int first_key = 0, second_key = 0;
        int made = 0;
        auto make = [&](const char* name) {
            return [&, name]() -> std::shared_ptr<ProcessAttachment> {
                ++made;
                return std::make_shared<RecordingAttachment>(&log, name, process.get(), handle);
            };
        };
        const auto first = process->Attachment(&first_key, make("first"));
        EXPECT_EQ(process->Attachment(&first_key, make("again")), first);
        process->Attachment(&second_key, make("second"));
        EXPECT_EQ(made, 2);
        EXPECT_EQ(process->FindAttachment(&first_key), first);
        EXPECT_EQ(process->FindAttachment(&log), nullptr);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"second open", "first open"}));
}

}  // namespace
}  // namespace win
