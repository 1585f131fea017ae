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
    // Opens (creating when missing) the database file, or a private in-memory database when
    // `file` is ":memory:", reading and writing nothing yet. On failure returns ERROR_CANTOPEN
    // with a message that names the file.
    static DWORD Open(const std::string& file, std::unique_ptr<Database>* database,
                      std::string* message);
    // Sets the journal and durability the store relies on; done only once the file is known
    // to be a configuration store or a new one, since it rewrites the file's header.
    DWORD Configure(std::string* message);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& File() const { return file_; }
    bool InMemory() const { return file_ == ":memory:"; }

    // `sql` must be a string literal: the cache is keyed by its address.
    Statement Prepare(const char* sql);
    int Exec(const char* sql);
    std::int64_t LastInsertId() const;
    int Changes() const;

    // Runs `body` in one transaction (a write transaction takes the write lock first, so that a
    // read-modify-write in it is atomic across processes). The transaction commits when `body`
    // returns ERROR_SUCCESS and rolls back otherwise. When another process holds the lock past
    // the busy time-out, the whole transaction is tried again a few times, then ERROR_BUSY.
    DWORD Transact(bool write, FunctionRef<DWORD()> body);

    // Turns a SQLite result into the registry error a caller sees, remembering failures (with a
    // message naming the file) and lock conflicts (for Transact's retry).
    DWORD Fail(int result);
    const std::string& LastErrorMessage() const { return last_error_message_; }
    // SQLite's own text for the connection's last failure.
    std::string ErrorText() const;

  private:
    Database(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
    // Runs a statement without parameters or rows of interest (BEGIN, COMMIT, ROLLBACK)
    // through the cache; SQLITE_OK or the failure.
    int Control(const char* sql);

    sqlite3* db_;
    std::string file_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    bool saw_busy_ = false;
    std::string last_error_message_;
};

}  // namespace qvx::reg
