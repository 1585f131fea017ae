// The SQLite connection: statements, transactions and error mapping.
#include "platform/registry/database.h"

#include <sqlite3.h>

#include "platform/base/log.h"

namespace qvx::reg {
namespace {

// How long one statement waits for another process's write lock, and how often a transaction
// that still met a lock is started again.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kTransactionAttempts = 4;

bool IsBusy(int result) {
    const int primary = result & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

DWORD ErrorFromSqlite(int result) {
    switch (result & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_REGISTRY_CORRUPT;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_TOOBIG:
            return ERROR_INVALID_PARAMETER;
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_PROTOCOL:
            return ERROR_REGISTRY_IO_FAILED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace

Statement::~Statement() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (stmt_ != nullptr) {
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return *this;
}

Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> data) {
    // A zero-length blob still binds as a blob (not NULL): the data column is never NULL.
    static const std::uint8_t kEmpty = 0;
    if (stmt_ != nullptr) {
        sqlite3_bind_blob64(stmt_, index, data.empty() ? &kEmpty : data.data(), data.size(),
                            SQLITE_TRANSIENT);
    }
    return *this;
}

int Statement::Step() {
    return stmt_ == nullptr ? prepare_result_ : sqlite3_step(stmt_);
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::vector<std::uint8_t> Statement::Blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return data == nullptr ? std::vector<std::uint8_t>()
                           : std::vector<std::uint8_t>(data, data + size);
}

DWORD Database::Open(const std::string& file, std::unique_ptr<Database>* database,
                     std::string* message) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        *message = "cannot open the configuration store " + file + ": " +
                   (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close(db);
        return ERROR_CANTOPEN;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    database->reset(new Database(db, file));
    return ERROR_SUCCESS;
}

// Write-ahead logging lets readers in other processes go on while one process writes; with
// synchronous=FULL every commit is on the disk before it is acknowledged, so neither a killed
// process nor a power loss takes back a change a caller was told is done.
DWORD Database::Configure(std::string* message) {
    const char* const journal =
        InMemory() ? "PRAGMA journal_mode=MEMORY" : "PRAGMA journal_mode=WAL";
    for (const char* sql : {journal, "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        const int result = Exec(sql);
        if (result == SQLITE_OK) continue;
        const int primary = result & 0xFF;
        const bool damaged = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
        *message = "the configuration store " + file_ +
                   (damaged ? " is damaged or not a database (" : " cannot be used (") +
                   sqlite3_errmsg(db_) + "); it was left as it is";
        return damaged ? ERROR_BADDB : ERROR_CANTOPEN;
    }
    return ERROR_SUCCESS;
}

Database::~Database() {
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

Statement Database::Prepare(const char* sql) {
    if (const auto it = statements_.find(sql); it != statements_.end()) {
        return Statement(it->second, SQLITE_OK);
    }
    sqlite3_stmt* stmt = nullptr;
    const int result = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (result != SQLITE_OK) return Statement(nullptr, result);
    statements_.emplace(sql, stmt);
    return Statement(stmt, SQLITE_OK);
}

int Database::Exec(const char* sql) {
    // Statements run this way return at most a row of no interest (a pragma's new setting).
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

int Database::Control(const char* sql) {
    Statement stmt = Prepare(sql);
    const int result = stmt.Step();
    return result == SQLITE_DONE || result == SQLITE_ROW ? SQLITE_OK : result;
}

std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
    return sqlite3_changes(db_);
}

std::string Database::ErrorText() const {
    return sqlite3_errmsg(db_);
}

DWORD Database::Fail(int result) {
    if (IsBusy(result)) {
        saw_busy_ = true;
        return ERROR_BUSY;
    }
    const DWORD error = ErrorFromSqlite(result);
    if (error != ERROR_SUCCESS) {
        last_error_message_ = "configuration store " + file_ + ": " + sqlite3_errmsg(db_);
        Log(LogLevel::Error, "registry", last_error_message_);
    }
    return error;
}

DWORD Database::Transact(bool write, FunctionRef<DWORD()> body) {
    for (int attempt = 0; attempt < kTransactionAttempts; ++attempt) {
        saw_busy_ = false;
        const int begun = Control(write ? "BEGIN IMMEDIATE" : "BEGIN");
        if (IsBusy(begun)) continue;
        if (begun != SQLITE_OK) return Fail(begun);
        const DWORD result = body();
        if (saw_busy_ || result != ERROR_SUCCESS) {
            Control("ROLLBACK");
            if (saw_busy_) continue;
            return result;
        }
        const int committed = Control("COMMIT");
        if (committed == SQLITE_OK) return ERROR_SUCCESS;
        Control("ROLLBACK");
        if (!IsBusy(committed)) return Fail(committed);
    }
    last_error_message_ = "configuration store " + file_ + ": still locked by another process";
    return ERROR_BUSY;
}

}  // namespace qvx::reg
