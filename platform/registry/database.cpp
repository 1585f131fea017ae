// The SQLite connection: statements, transactions and error mapping.
#include "platform/registry/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/log.h"

namespace qvx::reg {
namespace {

// How long one statement waits for another process's write lock, and how often a transaction
// that still met a lock is started again.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kTransactionAttempts = 4;
// How long a refused switch of the journal mode waits before it is tried again.
constexpr int kJournalRetryMs = 20;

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

namespace {

// A new store file is its user's alone, whatever the umask: anyone who could read the file could
// read every key past the keys' own security. SQLite creates the -wal and -shm files with the
// mode of the database file, so they are private too. 0 or the errno of the failure.
int CreatePrivately(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    const int result = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// 0 when `file` exists, else the errno of looking it up (ENOENT when it does not).
int Exists(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? 0 : errno;
}

// A file that this user may read but not write (another user's store, a read-only copy).
bool ReadableOnly(const std::string& file) {
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return false;
    const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
    return refused && ::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) == 0;
}

// The name SQLite opens. A read-only store that its owner does not have open has no -shm file,
// which this user could not create, and should not (a -wal or -shm file of another user's
// would lock the owner out of its own store): such a store is read as it stands on the disk,
// as an unchanging file.
std::string OpenName(const std::string& file, bool read_only, int* flags) {
    if (!read_only || ::access((file + "-shm").c_str(), F_OK) == 0) return file;
    std::string uri = "file:";
    for (const char c : file) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    *flags |= SQLITE_OPEN_URI;
    return uri + "?immutable=1";
}

}  // namespace

DWORD Database::Open(const std::string& file, std::unique_ptr<Database>* database,
                     std::string* message, bool may_create) {
    const bool in_memory = file == ":memory:";
    const int error = in_memory ? 0 : may_create ? CreatePrivately(file) : Exists(file);
    if (error == ENOENT && !may_create) {
        *message = "there is no configuration store " + file;
        return ERROR_FILE_NOT_FOUND;
    }
    if (error != 0) {
        *message = "cannot open the configuration store " + file + ": " + std::strerror(error);
        return ERROR_CANTOPEN;
    }
    const bool read_only = !in_memory && ReadableOnly(file);
    sqlite3* db = nullptr;
    int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const std::string name = OpenName(file, read_only, &flags);
    const int result = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // Without SQLITE_OPEN_CREATE SQLite creates no file: one deleted since Exists() is gone.
    if (result != SQLITE_OK && !may_create && Exists(file) == ENOENT) {
        sqlite3_close(db);
        *message = "there is no configuration store " + file;
        return ERROR_FILE_NOT_FOUND;
    }
    if (result != SQLITE_OK) {
        *message = "cannot open the configuration store " + file + ": " +
                   (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close(db);
        return ERROR_CANTOPEN;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    database->reset(new Database(db, file, read_only));
    return ERROR_SUCCESS;
}

// With synchronous=FULL every commit is on the disk before it is acknowledged, so neither a
// killed process nor a power loss takes back a change a caller was told is done.
DWORD Database::Configure(std::string* message) {
    for (const char* sql : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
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

std::string Database::SetJournalMode(const char* sql, int* result) {
    Statement stmt = Prepare(sql);
    *result = stmt.Step();
    return *result == SQLITE_ROW ? stmt.Text(0) : std::string();
}

// Write-ahead logging lets readers in other processes go on while one writes. Changing the
// journal mode needs the file to itself; SQLite may report the lock at once instead of waiting
// for it (or leave the old mode in place), hence the retries.
DWORD Database::UseWriteAheadLog(std::string* message) {
    if (read_only_) return ERROR_SUCCESS;
    const char* const sql = InMemory() ? "PRAGMA journal_mode=MEMORY" : "PRAGMA journal_mode=WAL";
    const char* const wanted = InMemory() ? "memory" : "wal";
    for (int waited_ms = 0;; waited_ms += kJournalRetryMs) {
        int result = SQLITE_OK;
        const std::string mode = SetJournalMode(sql, &result);
        if (mode == wanted) return ERROR_SUCCESS;
        if (mode.empty() && !IsBusy(result)) {
            *message = "the configuration store " + file_ + " cannot be used (" +
                       sqlite3_errmsg(db_) + "); it was left as it is";
            return ERROR_CANTOPEN;
        }
        if (waited_ms >= kBusyTimeoutMs) {
            Log(LogLevel::Warning, "registry",
                "configuration store " + file_ + ": still busy, write-ahead logging not yet on");
            return ERROR_SUCCESS;
        }
        sqlite3_sleep(kJournalRetryMs);
    }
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
    if (depth_ > 0) return Nested(body);
    for (int attempt = 0; attempt < kTransactionAttempts; ++attempt) {
        saw_busy_ = false;
        const int begun = Control(write ? "BEGIN IMMEDIATE" : "BEGIN");
        if (IsBusy(begun)) continue;
        if (begun != SQLITE_OK) return Fail(begun);
        ++depth_;
        const DWORD result = body();
        --depth_;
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

// A lock conflict inside is left for the outermost transaction, which starts over.
DWORD Database::Nested(FunctionRef<DWORD()> body) {
    if (const int begun = Control("SAVEPOINT nested"); begun != SQLITE_OK) return Fail(begun);
    ++depth_;
    const DWORD result = body();
    --depth_;
    if (saw_busy_ || result != ERROR_SUCCESS) Control("ROLLBACK TO nested");
    Control("RELEASE nested");
    return saw_busy_ ? ERROR_BUSY : result;
}

}  // namespace qvx::reg
