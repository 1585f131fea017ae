// The start-up report's line per touchscreen: the port its PortName names, read from the store as
// QvxTch reads it, and whether a --com option serves that port.
#include "host/touchscreen_ports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/access_token.h"
#include "platform/registry/session.h"
#include "testing/store_layout.h"

namespace qvx::host {
namespace {

using testing_support::Dword;
using testing_support::RegistryLayout;
using testing_support::Text;

// A port on a device that is there (only its presence counts here), or on `path`.
ComPortChoice Tty(int number, std::string path = "/dev/null") {
    ComPortChoice port;
    port.com_number = number;
    port.kind = ComPortChoice::Kind::kTty;
    // The default "/dev/null" exists, so DescribeOne's presence check passes; a path that does not
    // exist, such as "/nonexistent/ttyQVX", makes the line report the tty as not present.
    port.tty_path = std::move(path);
    return port;
}

// One report scenario: `layout` is written into a fresh in-memory store, `ports` stands for the
// --com options, and `lines` is the whole report expected, in order; `name` becomes the test's
// name.
struct PortsCase {
    const char* name;
    RegistryLayout layout;
    std::vector<ComPortChoice> ports;
    std::vector<std::string> lines;
};

// The tail DescribeOne appends when no choice's com_number equals the PortName's COM number, and
// also when PortName is not "COM" followed only by digits.
const std::string kUnserved = ", which no --com option serves; QvxTch retries it every 2 s";

// COM999 matches no choice; "com2" still gives 2 because only an upper-cased "COM" prefix is
// compared; "COMX" has no number and so is unserved; a name starting with a backslash is named
// without any matching; TSNumber 2 gives two lines, and instance "0001" has no PortName, so its
// PortName reads as empty.
const PortsCase kCases[] = {
    {"ServedPort",
     RegistryLayout().base({Dword("TSNumber", 1)}).instance("0000", {Text("PortName", "COM1")}),
     {Tty(1)},
     {"touchscreen 0: PortName COM1"}},
    {"PortThatNoOptionServes",
     RegistryLayout().base({Dword("TSNumber", 1)}).instance("0000", {Text("PortName", "COM999")}),
     {Tty(1)},
     {"touchscreen 0: PortName COM999" + kUnserved}},
    {"TtyNotPresent",
     RegistryLayout().base({Dword("TSNumber", 1)}).instance("0000", {Text("PortName", "COM1")}),
     {Tty(1, "/nonexistent/ttyQVX")},
     {"touchscreen 0: PortName COM1, on /nonexistent/ttyQVX, which is not present now; QvxTch "
      "retries it every 2 s"}},
    {"NameInLowerCase",
     RegistryLayout().base({Dword("TSNumber", 1)}).instance("0000", {Text("PortName", "com2")}),
     {Tty(1), Tty(2)},
     {"touchscreen 0: PortName com2"}},
    {"NotAComName",
     RegistryLayout().base({Dword("TSNumber", 1)}).instance("0000", {Text("PortName", "COMX")}),
     {Tty(1)},
     {"touchscreen 0: PortName COMX" + kUnserved}},
    {"KernelDeviceName",
     RegistryLayout()
         .base({Dword("TSNumber", 1)})
         .instance("0000", {Text("PortName", "\\Device\\Serial0")}),
     {Tty(1)},
     {"touchscreen 0: PortName \\Device\\Serial0"}},
    {"TwoTouchscreensTheSecondWithoutAPort",
     RegistryLayout()
         .base({Dword("TSNumber", 2)})
         .instance("0000", {Text("PortName", "COM2")})
         .instance("0001", {Dword("Baudrate", 9600)}),
     {Tty(2)},
     {"touchscreen 0: PortName COM2",
      "touchscreen 1: PortName is empty, so QvxTch leaves it unstarted"}},
};

class TouchscreenPorts : public ::testing::TestWithParam<PortsCase> {};

TEST_P(TouchscreenPorts, OneLinePerTouchscreen) {
    std::unique_ptr<reg::Store> store;
    ASSERT_EQ(reg::Store::OpenInMemory(&store), ERROR_SUCCESS);
    {
        // This session lives only for the write; DescribeTouchscreenPorts opens its own session on
        // the same store.
        reg::Session session(*store, reg::LocalSystemToken());
        ASSERT_EQ(testing_support::WriteLayout(GetParam().layout, session), ERROR_SUCCESS);
    }
    // Comparing whole vectors checks both the number of lines, which is one per touchscreen up to
    // TSNumber, and their order.
    EXPECT_EQ(DescribeTouchscreenPorts(*store, GetParam().ports), GetParam().lines);
}

// The case's name field becomes the parameter's test-name suffix, so each name must be made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(HostReport, TouchscreenPorts, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::host
