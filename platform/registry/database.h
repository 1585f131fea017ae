// The SQLite connection under the store: cached prepared statements, transactions that retry
// while another process holds the write lock, and the mapping of SQLite results to the
// platform's registry errors.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/function_ref.h"
#include "platform/base/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvx::reg {

// A prepared statement borrowed from the connection's cache, reset when it goes out of scope.
// A statement that failed to prepare carries the failure and reports it from Step().
class Statement {
  public:
    Statement(sqlite3_stmt* stmt, int prepare_result)
        : stmt_(stmt), prepare_result_(prepare_result) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, std::span<const std::uint8_t> data);

    // SQLITE_ROW, SQLITE_DONE or the SQLite error.
    int Step();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;

  private:
    sqlite3_stmt* stmt_;
    int prepare_result_;
};

class Database {
  public:
    // Opens the database file, or a private in-memory database when `file` is ":memory:",
    // reading and writing nothing yet. A missing file is created readable and writable by its
    // user alone (whatever the umask), and SQLite gives the -wal and -shm files beside it the
    // same mode; with `may_create` false it is not, and gives ERROR_FILE_NOT_FOUND. An existing
    // file that this user may read but not write is opened read-only. On other failures returns
    // ERROR_CANTOPEN with a message that names the file.
    static DWORD Open(const std::string& file, std::unique_ptr<Database>* database,
                      std::string* message, bool may_create = true);
    // The connection's own settings (durability, key constraints); writes nothing.
    DWORD Configure(std::string* message);
    // Switches the file to write-ahead logging; done only once the file is known to be a
    // configuration store, since it rewrites the file's header. Another process opening the
    // store at the same time may keep the file busy for a moment, so the switch is tried again
    // for up to the busy time-out; a file left in its old journal mode still works (readers then
    // wait for a writer) and the next process to open it switches it.
    DWORD UseWriteAheadLog(std::string* message);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& File() const { return file_; }
    bool InMemory() const { return file_ == ":memory:"; }
    // Opened read-only: this user may read the file but not write it.
    bool ReadOnly() const { return read_only_; }

    // `sql` must be a string literal: the cache is keyed by its address.
    Statement Prepare(const char* sql);
    int Exec(const char* sql);
    std::int64_t LastInsertId() const;
    int Changes() const;

    // Runs `body` in one transaction (a write transaction takes the write lock first, so that a
    // read-modify-write in it is atomic across processes). The transaction commits when `body`
    // returns ERROR_SUCCESS and rolls back otherwise. When another process holds the lock past
    // the busy time-out, the whole transaction is tried again a few times, then ERROR_BUSY.
    // Called from inside another transaction's body, it becomes part of that transaction: a
    // savepoint that is undone when `body` fails, so the inner call still changes nothing then,
    // and that commits with the outer transaction.
    DWORD Transact(bool write, FunctionRef<DWORD()> body);

    // Turns a SQLite result into the registry error a caller sees, remembering failures (with a
    // message naming the file) and lock conflicts (for Transact's retry).
    DWORD Fail(int result);
    const std::string& LastErrorMessage() const { return last_error_message_; }
    // SQLite's own text for the connection's last failure.
    std::string ErrorText() const;

  private:
    Database(sqlite3* db, std::string file, bool read_only)
        : db_(db), file_(std::move(file)), read_only_(read_only) {}
    DWORD Nested(FunctionRef<DWORD()> body);
    // The journal mode the file has now ("wal", "delete", ...), or empty with `result` set.
    std::string SetJournalMode(const char* sql, int* result);
    // Runs a statement without parameters or rows of interest (BEGIN, COMMIT, ROLLBACK)
    // through the cache; SQLITE_OK or the failure.
    int Control(const char* sql);

    sqlite3* db_;
    std::string file_;
    bool read_only_;
    // Transactions under way on this connection: 0 outside one, 1 in the outermost.
    int depth_ = 0;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    bool saw_busy_ = false;
    std::string last_error_message_;
};

}  // namespace qvx::reg
