// Values through a session: every type kept as written with its size, the caller's buffer and
// ERROR_MORE_DATA, the default value, enumeration order and atomic updates.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using namespace std::string_view_literals;
using testing::Bytes;
using testing::DwordBytes;
using testing::Hex;

// Fixture whose SetUp creates SOFTWARE\Values with full access. Every test works through that
// handle in key_, and a failed ASSERT in SetUp stops the test before its body runs.
class SessionValuesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(system_.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Values", KEY_ALL_ACCESS, &key_,
                                    nullptr),
                  ERROR_SUCCESS);
    }
    // Collects names from index 0 up to the first call that does not succeed. Passing nullptr
    // skips fetching the data.
    std::vector<std::string> ValueNames() {
        std::vector<std::string> names;
        std::string name;
        for (DWORD i = 0; system_.EnumValue(key_, i, &name, nullptr) == ERROR_SUCCESS; ++i) {
            names.push_back(name);
        }
        return names;
    }

    std::unique_ptr<Store> store_ = testing::MemoryStore();
    Session system_{*store_, testing::SystemToken()};
    HKEY key_ = nullptr;
};

// A value name, its type and the exact bytes to store.
struct TypedValue {
    const char* name;
    DWORD type;
    std::vector<std::uint8_t> data;
};

// The data as the system's code writes it: ANSI strings with their terminator, DWORDs little
// endian, a multi-string ending in an empty string; odd sizes and unknown types stay as given.
const TypedValue kTypedValues[] = {
    {"dword", REG_DWORD, Hex("0a 00 00 00")},
    {"dword_of_three_bytes", REG_DWORD, Hex("01 02 03")},
    {"sz", REG_SZ, Bytes("COM1\0"sv)},
    {"sz_ansi", REG_SZ, Hex("e9 74 e9 00")},  // "été" in Windows-1252
    {"sz_without_terminator", REG_SZ, Bytes("abc")},
    {"expand_sz", REG_EXPAND_SZ, Bytes("%SystemRoot%\\System32\0"sv)},
    {"multi_sz", REG_MULTI_SZ, Bytes("one\0two\0\0"sv)},
    {"binary", REG_BINARY, Hex("00 ff 10 00 7f")},
    {"empty_binary", REG_BINARY, {}},
    {"none", REG_NONE, Hex("01")},
    {"qword", REG_QWORD, Hex("01 00 00 00 00 00 00 80")},
    {"unknown_type", 0x12345678, Hex("de ad be ef")},
};

// Values are stored as given: no terminator is added, a REG_DWORD of three bytes is kept, and an
// unknown type number comes back unchanged.
TEST_F(SessionValuesTest, KeepsEveryTypeAndItsBytesAsWritten) {
    for (const TypedValue& v : kTypedValues) {
        ASSERT_EQ(system_.SetValue(key_, v.name, v.type, v.data), ERROR_SUCCESS) << v.name;
    }
    for (const TypedValue& v : kTypedValues) {
        RegValue value;
        ASSERT_EQ(system_.QueryValue(key_, v.name, &value), ERROR_SUCCESS) << v.name;
        EXPECT_EQ(value.type, v.type) << v.name;
        EXPECT_EQ(value.data, v.data) << v.name;
    }
}

TEST_F(SessionValuesTest, BufferQueryReportsSizesAndMoreData) {
    // The sv literal keeps the terminator, so the data is 5 bytes.
    ASSERT_EQ(system_.SetValue(key_, "PortName", REG_SZ, Bytes("COM1\0"sv)), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Size only.
    EXPECT_EQ(system_.QueryValue(key_, "PortName", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 5u);
    // Too small: the needed size comes back.
    std::uint8_t buffer[8] = {};
    size = 4;
    // 4 is less than 5, so ERROR_MORE_DATA is returned and size is set to the 5 bytes needed.
    EXPECT_EQ(system_.QueryValue(key_, "PortName", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    // Exactly right, and larger.
    for (DWORD given : {5u, 8u}) {
        size = given;
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(system_.QueryValue(key_, "PortName", &type, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(std::memcmp(buffer, "COM1\0", 5), 0);
    }
    // Type only.
    EXPECT_EQ(system_.QueryValue(key_, "PortName", &type, nullptr, nullptr), ERROR_SUCCESS);
}

// A second SetValue whose name differs only in case replaces the data, but the name keeps its
// first spelling.
TEST_F(SessionValuesTest, ValueNamesCompareWithoutCaseAndKeepTheFirstSpelling) {
    ASSERT_EQ(system_.SetValue(key_, "LiftOffTime", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);
    ASSERT_EQ(system_.SetValue(key_, "LiftoffTime", REG_DWORD, DwordBytes(5)), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(system_.QueryValue(key_, "LIFTOFFTIME", &value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, DwordBytes(5));
    EXPECT_EQ(ValueNames(), std::vector<std::string>{"LiftOffTime"});
}

// Values are enumerated in creation order, not sorted as sub-keys are. Replacing "alpha" with
// another type keeps it at index 1.
TEST_F(SessionValuesTest, EnumeratesInCreationOrderAndReplacingKeepsThePlace) {
    for (const char* name : {"Zeta", "alpha", "", "Mid"}) {
        ASSERT_EQ(system_.SetValue(key_, name, REG_SZ, Bytes("x\0"sv)), ERROR_SUCCESS);
    }
    ASSERT_EQ(system_.SetValue(key_, "alpha", REG_BINARY, Hex("01")), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(), (std::vector<std::string>{"Zeta", "alpha", "", "Mid"}));

    std::string name;
    RegValue value;
    ASSERT_EQ(system_.EnumValue(key_, 1, &name, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, (RegValue{REG_BINARY, Hex("01")}));
    // 4 is the number of values, the first index past the end.
    EXPECT_EQ(system_.EnumValue(key_, 4, &name, &value), ERROR_NO_MORE_ITEMS);

    // DeleteValue matches without case, and later values move down one index.
    ASSERT_EQ(system_.DeleteValue(key_, "ALPHA"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(), (std::vector<std::string>{"Zeta", "", "Mid"}));
    EXPECT_EQ(system_.DeleteValue(key_, "alpha"), ERROR_FILE_NOT_FOUND);
}

// "@" is an ordinary name; only the empty name is the default value.
TEST_F(SessionValuesTest, TheEmptyNameIsTheDefaultValue) {
    ASSERT_EQ(system_.SetValue(key_, "", REG_SZ, Bytes("default\0"sv)), ERROR_SUCCESS);
    ASSERT_EQ(system_.SetValue(key_, "@", REG_SZ, Bytes("at\0"sv)), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(system_.QueryValue(key_, "", &value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("default\0"sv));
}

TEST_F(SessionValuesTest, UpdateValueReadsAndWritesInOneStep) {
    // Reads the current value when it holds 4 bytes, otherwise starts from 0, and writes count+1.
    // The first call finds no value and writes 1, so three calls leave 3.
    const auto increment = [](std::optional<RegValue>& value) {
        DWORD count = 0;
        if (value && value->data.size() == 4) std::memcpy(&count, value->data.data(), 4);
        value = RegValue{REG_DWORD, DwordBytes(count + 1)};
        return true;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(system_.UpdateValue(key_, "Count", increment), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(system_.QueryValue(key_, "Count", &value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, DwordBytes(3));

    // Declining leaves the value; clearing it deletes it.
    ASSERT_EQ(system_.UpdateValue(key_, "Count", [](std::optional<RegValue>&) { return false; }),
              ERROR_SUCCESS);
    ASSERT_EQ(system_.QueryValue(key_, "Count", &value), ERROR_SUCCESS);
    // A callback that clears the optional and returns true deletes the value.
    ASSERT_EQ(system_.UpdateValue(key_, "Count",
                                  [](std::optional<RegValue>& v) {
                                      v.reset();
                                      return true;
                                  }),
              ERROR_SUCCESS);
    EXPECT_EQ(system_.QueryValue(key_, "Count", &value), ERROR_FILE_NOT_FOUND);
}

// The rights a handle was opened with decide each call. A KEY_SET_VALUE handle cannot query, and a
// KEY_READ handle cannot set.
TEST_F(SessionValuesTest, HandleRightsDecideWhatMayBeDone) {
    HKEY reader = nullptr;
    HKEY writer = nullptr;
    ASSERT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Values", KEY_READ, &reader),
              ERROR_SUCCESS);
    ASSERT_EQ(system_.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Values", KEY_SET_VALUE, &writer),
              ERROR_SUCCESS);
    RegValue value;
    EXPECT_EQ(system_.SetValue(writer, "v", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    EXPECT_EQ(system_.SetValue(reader, "v", REG_DWORD, DwordBytes(2)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.QueryValue(writer, "v", &value), ERROR_ACCESS_DENIED);
    EXPECT_EQ(system_.QueryValue(reader, "v", &value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, DwordBytes(1));
}

}  // namespace
}  // namespace qvx::reg
