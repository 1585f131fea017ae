// QvxTch's service entry at boot: what is missing is written, what a user set is kept.
#include "host/service_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/session.h"
#include "testing/registry_layout.h"
#include "testing/store_layout.h"

namespace qvx::host {
namespace {

using testing_support::Dword;
using testing_support::LayoutValue;
using testing_support::RegistryLayout;
using testing_support::Text;

constexpr const char* kService = "System\\CurrentControlSet\\Services\\QvxTch";
constexpr const char* kBase = "System\\CurrentControlSet\\Services\\QvxTch\\Parameters";
constexpr const char* kInstance = "System\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0000";

struct Expected {
    const char* key;
    LayoutValue value;
};

struct EntryCase {
    const char* name;
    RegistryLayout before;
    std::vector<std::string> written;
    std::vector<Expected> after;
};

std::string Written(const char* key, const char* name) {
    return std::string("HKLM\\") + key + "\\" + name;
}

LayoutValue ImagePath(const char* path) {
    const std::string text(path);
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return testing_support::Raw("ImagePath", REG_EXPAND_SZ, data);
}

// The service key's own values as the installation writes them.
RegistryLayout WithServiceKey() {
    return RegistryLayout().add(std::string("HKLM\\") + kService,
                                {Dword("Type", 1), Dword("Start", 1), Dword("ErrorControl", 1),
                                 ImagePath("System32\\DRIVERS\\qvxtch.sys"),
                                 Text("Group", "Pointer Port"), Text("DisplayName", "QvxTch")});
}

std::vector<EntryCase> Cases() {
    return {
        {"AnEmptyStoreGetsTheWholeEntry",
         RegistryLayout(),
         {Written(kService, "Type"), Written(kService, "Start"), Written(kService, "ErrorControl"),
          Written(kService, "ImagePath"), Written(kService, "Group"),
          Written(kService, "DisplayName"), Written(kBase, "TSNumber"),
          Written(kInstance, "PortName")},
         {{kService, Dword("Type", 1)},
          {kService, Dword("Start", 1)},
          {kService, Dword("ErrorControl", 1)},
          {kService, ImagePath("System32\\DRIVERS\\qvxtch.sys")},
          {kService, Text("Group", "Pointer Port")},
          {kService, Text("DisplayName", "QvxTch")},
          {kBase, Dword("TSNumber", 1)},
          {kInstance, Text("PortName", "COM1")}}},
        {"AUsersStartAndImageAreKept",
         RegistryLayout()
             .add(std::string("HKLM\\") + kService,
                  {Dword("Start", 4), ImagePath("System32\\DRIVERS\\mine.sys")})
             .base({Dword("TSNumber", 1)})
             .instance("0000", {Text("PortName", "COM1")}),
         {Written(kService, "Type"), Written(kService, "ErrorControl"), Written(kService, "Group"),
          Written(kService, "DisplayName")},
         {{kService, Dword("Start", 4)},
          {kService, ImagePath("System32\\DRIVERS\\mine.sys")},
          {kService, Dword("Type", 1)}}},
        {"AUsersPortAndRateAreKept",
         WithServiceKey().instance("0000", {Text("PortName", "COM2"), Dword("Baudrate", 19200)}),
         {Written(kBase, "TSNumber")},
         {{kBase, Dword("TSNumber", 1)},
          {kInstance, Text("PortName", "COM2")},
          {kInstance, Dword("Baudrate", 19200)}}},
        {"ACompleteEntryIsLeftAlone",
         WithServiceKey().base({Dword("TSNumber", 2)}).instance("0000", {Text("PortName", "COM3")}),
         {},
         {{kBase, Dword("TSNumber", 2)}, {kInstance, Text("PortName", "COM3")}}},
    };
}

class ServiceEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ServiceEntry, WritesOnlyWhatIsMissing) {
    const EntryCase& c = GetParam();
    std::unique_ptr<reg::Store> store;
    ASSERT_EQ(reg::Store::OpenInMemory(&store), ERROR_SUCCESS);
    reg::Session session(*store, reg::LocalSystemToken());
    ASSERT_EQ(testing_support::WriteLayout(c.before, session), ERROR_SUCCESS);

    std::vector<std::string> written;
    ASSERT_EQ(EnsureQvxTchServiceEntry(*store, &written), ERROR_SUCCESS);
    EXPECT_EQ(written, c.written);
    for (const Expected& expected : c.after) {
        SCOPED_TRACE(expected.value.name);
        HKEY key = nullptr;
        ASSERT_EQ(session.OpenKey(HKEY_LOCAL_MACHINE, expected.key, KEY_QUERY_VALUE, &key),
                  ERROR_SUCCESS);
        reg::RegValue value;
        EXPECT_EQ(session.QueryValue(key, expected.value.name, &value), ERROR_SUCCESS);
        EXPECT_EQ(value.type, expected.value.value.type);
        EXPECT_EQ(value.data, expected.value.value.data);
        session.CloseKey(key);
    }
}

INSTANTIATE_TEST_SUITE_P(HostBoot, ServiceEntry, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qvx::host
