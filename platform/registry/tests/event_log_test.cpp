// The store's event log: records come back in the order they were appended, whole, from the
// record after the one a reader last saw; a store of the layout before the event log gains it.
#include "platform/registry/event_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/registry/tests/registry_test_support.h"

namespace qvx::reg {
namespace {

using testing::TempDir;

// Fills every field the round trip compares, so each must survive storage: final_status is cast
// because the constant is above the int32 range and so is stored as a negative number, the second
// string carries a quote and SQL text that must come back unchanged, and data holds a 0xFF byte.
EventRecord PortNotFound() {
    EventRecord record;
    record.system_time = 125911584000000000;  // 2000-01-01 00:00 in 100 ns units since 1601
    record.source = "QvxTch";
    record.code = 0xE0070005;
    record.unique_value = 17;
    record.final_status = static_cast<std::int32_t>(0xC0000034);
    record.device = "\\Device\\PointerPort0";
    record.strings = {"COM1", "'); DROP TABLE events; --"};
    record.message = "Touchscreen was not found on communications port COM1";
    record.data = {0x01, 0x00, 0xFF};
    return record;
}

// Leaves unique_value, final_status, strings and data unset, so the comparison also covers a
// record whose lists are empty and whose numbers keep their defaults.
EventRecord Started() {
    EventRecord record;
    record.system_time = 125911584010000000;  // one second later
    record.source = "QvxUsb";
    record.code = 0x6007000D;
    record.device = "\\DosDevices\\QvxUsb0";
    record.message = "Touchscreen started";
    return record;
}

// AppendEvent numbers records from 1 in append order and reports the number through its last
// argument, while ReadEvents(after, limit) returns those numbered above `after`, at most `limit`
// of them: after 1 gives only record 2, limit 1 gives only record 1, and after 2 gives none.
TEST(EventLogTest, RecordsComeBackInOrderFromAfterTheLastOneSeen) {
    auto store = testing::MemoryStore();
    std::int64_t first = 0, second = 0;
    ASSERT_EQ(AppendEvent(*store, PortNotFound(), &first), ERROR_SUCCESS);
    ASSERT_EQ(AppendEvent(*store, Started(), &second), ERROR_SUCCESS);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    // The read records carry the number AppendEvent assigned, and equality compares it too, so the
    // expected copies must be given theirs.
    EventRecord expected_first = PortNotFound();
    expected_first.number = 1;
    EventRecord expected_second = Started();
    expected_second.number = 2;
    std::vector<EventRecord> records;
    ASSERT_EQ(ReadEvents(*store, 0, 10, &records), ERROR_SUCCESS);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], expected_first);
    EXPECT_EQ(records[1], expected_second);

    // The same vector is reused, and the size checks show each ReadEvents call replaces its
    // contents rather than adding to them.
    ASSERT_EQ(ReadEvents(*store, 1, 10, &records), ERROR_SUCCESS);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], expected_second);
    ASSERT_EQ(ReadEvents(*store, 0, 1, &records), ERROR_SUCCESS);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, 1);
    // Asking for records after the last one is a success with an empty list, not an error.
    ASSERT_EQ(ReadEvents(*store, 2, 10, &records), ERROR_SUCCESS);
    EXPECT_TRUE(records.empty());
}

// Opens the file directly through SQLite, around Store, to reshape it; an ASSERT failing here
// returns from this helper only, not from the test.
void ExecOn(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A store written before the event log existed: layout 1, keys and values only.
TEST(EventLogTest, AStoreOfTheEarlierLayoutGainsTheEventLogAndKeepsItsKeys) {
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    {
        auto store = testing::FileStore(file);
        Session session(*store, testing::SystemToken());
        HKEY key = nullptr;
        ASSERT_EQ(
            session.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
    }
    // Removes both event tables and sets user_version to 1, so the file looks like the layout
    // written before the event log.
    ExecOn(file, "DROP TABLE event_strings; DROP TABLE events; PRAGMA user_version = 1;");
    {
        // This open must bring the file up to the current layout before AppendEvent can find its
        // tables.
        auto store = testing::FileStore(file);
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(AppendEvent(*store, Started(), nullptr), ERROR_SUCCESS);
    }
    // A third open shows the upgrade and the appended record were kept, and that the key made
    // before the upgrade survived it.
    auto store = testing::FileStore(file);
    std::vector<EventRecord> records;
    ASSERT_EQ(ReadEvents(*store, 0, 10, &records), ERROR_SUCCESS);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, 0x6007000Du);
    Session session(*store, testing::SystemToken());
    HKEY key = nullptr;
    EXPECT_EQ(session.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", KEY_READ, &key), ERROR_SUCCESS);
}

TEST(EventLogTest, AStoreOfALaterLayoutIsStillRefused) {
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    // reset() closes the store at once, so ExecOn changes the file while no Store has it open.
    testing::FileStore(file).reset();
    ExecOn(file, "PRAGMA user_version = 3;");
    std::unique_ptr<Store> store;
    std::string message;
    // Open refuses the file with ERROR_BADDB and names the file in its message.
    EXPECT_EQ(Store::Open(file, &store, &message), ERROR_BADDB);
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
}

}  // namespace
}  // namespace qvx::reg
