// qvxctl eventlog through its library entry point: the store's records as lines (UTC time,
// source, code in hexadecimal, text), chosen by source and count; malformed lines refused.
#include "tools/qvxctl/eventlog_command.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qvxctl/ctl_tool.h"

namespace qvx::ctl {
namespace {

// A second is 10,000,000 ticks, so times are in 100-nanosecond units.
constexpr std::int64_t k2000 = 125911584000000000;  // 2000-01-01 00:00:00 UTC
constexpr std::int64_t kSecond = 10000000;

const char* const kNotFound =
    "2000-01-01 00:00:00.000  QvxTch  0xE0070005  Touchscreen was not found on communications "
    "port COM1 for device \\Device\\QvxTch0";
// A record with an empty message prints "(no text)", then its device and its strings, each quoted.
// Its time, k2000 + 1.5 s, prints as 00:00:01.500.
const char* const kSerial =
    "2000-01-01 00:00:01.500  Serial  0xC0000001  (no text) device \\Device\\Serial0, \"COM1\"";
// 61 s plus 70000 ticks, which is 7 ms, prints as 00:01:01.007. Codes print as 0x followed by
// eight uppercase hex digits.
const char* const kFound = "2000-01-01 00:01:01.007  QvxTch  0x40070010  Touchscreen found";
// Every usage error prints its own line and then this usage line on standard error.
constexpr const char* kUsage = "usage: qvxctl eventlog [--source NAME] [--last N]\n";

struct RunResult {
    int code;
    std::string out;
    std::string err;
};

class EventLogTest : public ::testing::Test {
  protected:
    EventLogTest() { EXPECT_EQ(reg::Store::OpenInMemory(&store_), ERROR_SUCCESS); }
    // An ASSERT failure here ends only this helper, not the test that called it.
    void Append(std::int64_t time, std::string source, std::uint32_t code, std::string message,
                std::string device = {}, std::vector<std::string> strings = {}) {
        reg::EventRecord record;
        record.system_time = time;
        record.source = std::move(source);
        record.code = code;
        record.message = std::move(message);
        record.device = std::move(device);
        record.strings = std::move(strings);
        ASSERT_EQ(reg::AppendEvent(*store_, record, nullptr), ERROR_SUCCESS);
    }
    // Appends the three records in time order, so "oldest first" matches the order they were
    // added.
    void AppendThree() {
        Append(k2000, "QvxTch", 0xE0070005,
               "Touchscreen was not found on communications port COM1 for device "
               "\\Device\\QvxTch0");
        Append(k2000 + kSecond * 3 / 2, "Serial", 0xC0000001, "", "\\Device\\Serial0", {"COM1"});
        Append(k2000 + 61 * kSecond + 70000, "QvxTch", 0x40070010, "Touchscreen found");
    }
    // Runs the tool's commands straight on the store, without a host.
    RunResult Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = RunCtl(args, *store_, out, err);
        return {code, out.str(), err.str()};
    }

    std::unique_ptr<reg::Store> store_;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

// --source matches without regard to case, --last counts the newest records left after the source
// filter, and the options may come in either order. Every usage error leaves standard output
// empty.
const Case kCases[] = {
    {"Everything",
     {"eventlog"},
     kExitOk,
     std::string(kNotFound) + "\n" + kSerial + "\n" + kFound + "\n",
     ""},
    {"OneSourceWithoutRegardToCase",
     {"eventlog", "--source", "qvxtch"},
     kExitOk,
     std::string(kNotFound) + "\n" + kFound + "\n",
     ""},
    {"TheLastOfOneSource",
     {"eventlog", "--source", "QvxTch", "--last", "1"},
     kExitOk,
     std::string(kFound) + "\n",
     ""},
    {"MoreThanThereAre",
     {"eventlog", "--last", "5", "--source", "Serial"},
     kExitOk,
     std::string(kSerial) + "\n",
     ""},
    {"NoneFromASource", {"eventlog", "--source", "Beep"}, kExitOk, "", ""},
    {"LastZero",
     {"eventlog", "--last", "0"},
     kExitUsage,
     "",
     std::string("qvxctl: --last takes a number of records from 1, not \"0\"\n") + kUsage},
    {"LastWithoutNumber",
     {"eventlog", "--last"},
     kExitUsage,
     "",
     std::string("qvxctl: --last needs a value\n") + kUsage},
    {"UnknownArgument",
     {"eventlog", "--level", "error"},
     kExitUsage,
     "",
     std::string("qvxctl: unknown argument \"--level\"\n") + kUsage},
};

// Gives each parameter case the fixture's fresh store.
class EventLogCases : public EventLogTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EventLogCases, PrintTheChosenRecordsOldestFirst) {
    AppendThree();
    const RunResult result = Run(GetParam().args);
    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
}

// Each instance is named by its case's name field.
INSTANTIATE_TEST_SUITE_P(Qvxctl, EventLogCases, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The log is read a page at a time; the newest records come from the last page.
TEST_F(EventLogTest, TheLastRecordsOfALongLog) {
    // 1030 records are more than one page. The last two are i = 1028 and 1029: codes 0x404 and
    // 0x405, times 1028 s and 1029 s, which print as 00:17:08 and 00:17:09.
    for (int i = 0; i < 1030; ++i) {
        Append(k2000 + i * kSecond, "QvxTch", static_cast<std::uint32_t>(i), "entry");
    }
    const RunResult result = Run({"eventlog", "--last", "2"});
    EXPECT_EQ(result.code, kExitOk);
    EXPECT_EQ(result.out,
              "2000-01-01 00:17:08.000  QvxTch  0x00000404  entry\n"
              "2000-01-01 00:17:09.000  QvxTch  0x00000405  entry\n");
}

}  // namespace
}  // namespace qvx::ctl
