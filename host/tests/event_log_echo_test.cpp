// The event-log echo: each entry goes on to where it is kept and, once a printer is set, is
// printed as one line with its source, code and text.
#include "host/event_log_echo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qvx::host {
namespace {

// Keeps only each entry's code, which is enough to show which entries reached the sink and in what
// order.
class KeptEntries final : public nt::EventLogSink {
  public:
    void Append(const nt::ErrorLogEntry& entry) override { codes.push_back(entry.code); }
    std::vector<std::uint32_t> codes;
};

// Every entry gets the same source and device name; only the code, text and insertion strings
// differ between cases.
nt::ErrorLogEntry Entry(std::uint32_t code, std::string message,
                        std::vector<std::u16string> strings = {}) {
    nt::ErrorLogEntry entry;
    entry.code = code;
    entry.source = u"QvxTch";
    entry.device_name = u"\\Device\\PointerPort0";
    entry.strings = std::move(strings);
    entry.message = std::move(message);
    return entry;
}

struct DescribeCase {
    const char* name;
    nt::ErrorLogEntry entry;
    std::string line;
};

// With text, the line is the source, the code in eight hex digits, and the text. Without text, it
// is the device name followed by each insertion string in quotes, separated by commas. With
// neither, only the device appears.
const DescribeCase kDescribed[] = {
    {"TheDriversText",
     Entry(0xE0070005,
           "Touchscreen was not found on communications port COM9 for device "
           "\\Device\\PointerPort0",
           {u"COM9"}),
     "event log: QvxTch E0070005: Touchscreen was not found on communications port COM9 for "
     "device \\Device\\PointerPort0"},
    {"NoTextGivesTheDeviceAndInsertions", Entry(0xE0070002, "", {u"\\Device\\PointerPort63", u"x"}),
     "event log: QvxTch E0070002: device \\Device\\PointerPort0, \"\\Device\\PointerPort63\", "
     "\"x\""},
    {"NoTextNoInsertions", Entry(0x40000001, ""),
     "event log: QvxTch 40000001: device \\Device\\PointerPort0"},
};

class Described : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(Described, AsOneLine) {
    EXPECT_EQ(DescribeEventLogEntry(GetParam().entry), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(EventLogEcho, Described, ::testing::ValuesIn(kDescribed),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(EventLogEcho, KeepsEveryEntryAndPrintsThoseWrittenWhileAPrinterIsSet) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    {
        // The printer lives in this block, so it is destroyed before the stream is closed.
        LinePrinter printer(stream);
        KeptEntries kept;
        // Every Append reaches kept whether or not a printer is set; only the entry written while
        // a printer is set gets printed.
        EventLogEcho echo(kept);
        echo.Append(Entry(0xE0070001, "before"));
        echo.set_printer(&printer);
        echo.Append(Entry(0xE0070006, "during"));
        echo.set_printer(nullptr);
        echo.Append(Entry(0xE0070007, "after"));
        EXPECT_EQ(kept.codes, (std::vector<std::uint32_t>{0xE0070001, 0xE0070006, 0xE0070007}));
    }
    std::fclose(stream);
    // The printer adds the "qvxhost: " prefix and the newline around the line that
    // DescribeEventLogEntry gives.
    EXPECT_EQ(std::string(buffer, size), "qvxhost: event log: QvxTch E0070006: during\n");
    std::free(buffer);
}

}  // namespace
}  // namespace qvx::host
