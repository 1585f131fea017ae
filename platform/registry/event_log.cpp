// Event-log statements.
#include "platform/registry/event_log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

namespace qvx::reg {
namespace {

// Record numbers are never reused (AUTOINCREMENT), so a reader that remembers the last number
// it saw never skips or repeats a record. Insertion strings are rows of their own, in order.
constexpr const char* kCreateEventTables[] = {
    "CREATE TABLE events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " system_time INTEGER NOT NULL,"
    " source TEXT NOT NULL,"
    " code INTEGER NOT NULL,"
    " unique_value INTEGER NOT NULL,"
    " final_status INTEGER NOT NULL,"
    " device TEXT NOT NULL,"
    " message TEXT NOT NULL,"
    " data BLOB NOT NULL)",
    "CREATE TABLE event_strings ("
    " event INTEGER NOT NULL REFERENCES events (id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " PRIMARY KEY (event, position))",
};

DWORD InsertRecord(Database& db, const EventRecord& record, std::int64_t* number) {
    // record.number is not written: the id comes from AUTOINCREMENT and is read back with
    // LastInsertId on the same connection.
    Statement stmt = db.Prepare(
        "INSERT INTO events (system_time, source, code, unique_value, final_status, device, "
        "message, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // The unsigned 32-bit fields are widened to 64 bits, so their whole range is stored as
    // non-negative integers; final_status keeps its sign.
    stmt.Bind(1, record.system_time).Bind(2, record.source).Bind(3, std::int64_t{record.code});
    stmt.Bind(4, std::int64_t{record.unique_value}).Bind(5, std::int64_t{record.final_status});
    stmt.Bind(6, record.device).Bind(7, record.message).BindBlob(8, record.data);
    const int result = stmt.Step();
    // Every failure goes through Fail, which also marks a lock conflict so that the surrounding
    // transaction is started again.
    if (result != SQLITE_DONE) return db.Fail(result);
    *number = db.LastInsertId();
    return ERROR_SUCCESS;
}

DWORD InsertStrings(Database& db, std::int64_t number, const std::vector<std::string>& strings) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Prepare returns the same cached statement each pass; the Statement is reset when it
        // leaves scope at the end of the pass, so rebinding it next time works.
        Statement stmt =
            db.Prepare("INSERT INTO event_strings (event, position, text) VALUES (?1, ?2, ?3)");
        // The position is the index in the vector, so the primary key (event, position) keeps the
        // strings distinct and SelectStrings reads them back in this order.
        stmt.Bind(1, number).Bind(2, static_cast<std::int64_t>(i)).Bind(3, strings[i]);
        const int result = stmt.Step();
        if (result != SQLITE_DONE) return db.Fail(result);
    }
    return ERROR_SUCCESS;
}

DWORD SelectRecords(Database& db, std::int64_t after, std::size_t limit,
                    std::vector<EventRecord>* records) {
    Statement stmt = db.Prepare(
        "SELECT id, system_time, source, code, unique_value, final_status, device, message, data "
        "FROM events WHERE id > ?1 ORDER BY id LIMIT ?2");
    // `after` is exclusive. `limit` is clamped so that a size_t beyond the signed range cannot
    // turn negative: SIZE_MAX binds as INT64_MAX.
    stmt.Bind(1, after).Bind(2, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    int result = SQLITE_ROW;
    while ((result = stmt.Step()) == SQLITE_ROW) {
        EventRecord record;
        record.number = stmt.Int(0);
        record.system_time = stmt.Int(1);
        record.source = stmt.Text(2);
        // These columns were stored from 32-bit fields by InsertRecord, so narrowing them back
        // loses nothing.
        record.code = static_cast<std::uint32_t>(stmt.Int(3));
        record.unique_value = static_cast<std::uint32_t>(stmt.Int(4));
        record.final_status = static_cast<std::int32_t>(stmt.Int(5));
        record.device = stmt.Text(6);
        record.message = stmt.Text(7);
        record.data = stmt.Blob(8);
        records->push_back(std::move(record));
    }
    // The loop ends on SQLITE_DONE when every row was read; any other result stops it, and the
    // records read so far stay in `records`.
    return result == SQLITE_DONE ? ERROR_SUCCESS : db.Fail(result);
}

// Appends to record->strings, so it expects that list to start empty, as SelectRecords leaves it.
DWORD SelectStrings(Database& db, EventRecord* record) {
    Statement stmt =
        db.Prepare("SELECT text FROM event_strings WHERE event = ?1 ORDER BY position");
    stmt.Bind(1, record->number);
    int result = SQLITE_ROW;
    while ((result = stmt.Step()) == SQLITE_ROW)
        record->strings.push_back(stmt.Text(0));
    return result == SQLITE_DONE ? ERROR_SUCCESS : db.Fail(result);
}

}  // namespace

DWORD AppendEvent(Store& store, const EventRecord& record, std::int64_t* number) {
    std::int64_t given = 0;
    // A write transaction: the record and its strings commit together, and a failure inserting a
    // string rolls back the record too.
    const DWORD error = store.Transact(true, [&](Database& db) -> DWORD {
        if (const DWORD failed = InsertRecord(db, record, &given)) return failed;
        return InsertStrings(db, given, record.strings);
    });
    // `number` may be null and is set only when the transaction committed.
    if (error == ERROR_SUCCESS && number != nullptr) *number = given;
    return error;
}

DWORD ReadEvents(Store& store, std::int64_t after, std::size_t limit,
                 std::vector<EventRecord>* records) {
    if (records == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<EventRecord> found;
    // One read transaction makes the strings come from the same snapshot as the records they
    // belong to.
    const DWORD error = store.Transact(false, [&](Database& db) -> DWORD {
        // Transact may run this body again after a lock conflict; without clearing, a retry would
        // append the same records twice.
        found.clear();
        if (const DWORD failed = SelectRecords(db, after, limit, &found)) return failed;
        for (EventRecord& record : found) {
            if (const DWORD failed = SelectStrings(db, &record)) return failed;
        }
        return ERROR_SUCCESS;
    });
    // On failure `records` is left as the caller passed it.
    if (error == ERROR_SUCCESS) *records = std::move(found);
    return error;
}

DWORD CreateEventLogTables(Database& db) {
    // The statements are plain CREATE TABLE, so tables that already exist make this fail; it stops
    // at the first failure and leaves the rest unrun.
    for (const char* sql : kCreateEventTables) {
        if (const int result = db.Exec(sql); result != SQLITE_OK) return db.Fail(result);
    }
    return ERROR_SUCCESS;
}

}  // namespace qvx::reg
