/*
 * Wraps SQLite's C handles in objects that release them on destruction, and turns result codes
 * into Status values. A Database has to be open before a Statement is prepared or a BlobReader is
 * opened on it. A statement then goes through binding, Next until it stops returning Row, and
 * Reset before the next run. It also keeps the connection pointer, without owning it, to fetch
 * error messages.
 */
#include "lib/sqlite/sqlite_db.h"

#include <utility>

namespace sqlite {

Database::~Database() { Close(); }

Status Database::Open(const std::string& path, int flags) {
    // The old connection goes first, so a failed open leaves the object closed rather than on the
    // previous database.
    Close();
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message lives in it,
        // so the text is copied before the handle is closed. A null handle means memory ran out;
        // closing null does nothing.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        sqlite3_close_v2(handle);
        return Status::Failure(message);
    }
    sqlite3_extended_result_codes(handle, 1);
    handle_ = handle;
    return Status::Success();
}

void Database::Close() {
    if (handle_) {
        // The v2 form accepts a connection that still has statements or blobs open and frees it
        // once the last of them is gone.
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

Status Database::Exec(const char* sql) {
    if (!handle_) return Status::Failure("The database is not open.");
    char* error = nullptr;
    const int code = sqlite3_exec(handle_, sql, nullptr, nullptr, &error);
    if (code == SQLITE_OK) return Status::Success();
    // SQLite allocates this message, so it is copied and then released with sqlite3_free.
    // Execution stops at the first failing statement.
    std::string message = error ? error : sqlite3_errstr(code);
    sqlite3_free(error);
    return Status::Failure(message);
}

std::string Database::LastError() const { return handle_ ? sqlite3_errmsg(handle_) : "not open"; }

Statement::~Statement() { Finalize(); }

// Emptying the source leaves one owner, so the statement is finalized once.
Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), database_(other.database_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // On self-assignment, Finalize would destroy the very statement about to be moved.
    if (this != &other) {
        Finalize();
        statement_ = std::exchange(other.statement_, nullptr);
        database_ = other.database_;
    }
    return *this;
}

Status Statement::Prepare(Database& database, std::string_view sql) {
    Finalize();
    database_ = database.Handle();
    if (!database_) return Status::Failure("The database is not open.");
    // The explicit length means the view needs no terminating zero. Only the first statement in
    // the text is compiled; text holding just a comment succeeds but leaves statement_ null.
    const int code = sqlite3_prepare_v3(database_, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    if (code != SQLITE_OK) {
        statement_ = nullptr;
        return Status::Failure(sqlite3_errmsg(database_));
    }
    return Status::Success();
}

void Statement::Finalize() {
    if (statement_) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

Status Statement::BindText(const char* parameter, std::string_view text) {
    // Indexes start at 1, so 0 means the name is not in the SQL. The name includes its prefix, as
    // in ":k".
    const int index = sqlite3_bind_parameter_index(statement_, parameter);
    if (index == 0) return Status::Failure(std::string("Unknown SQL parameter ") + parameter);
    const int code = sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) return Status::Failure(sqlite3_errstr(code));
    return Status::Success();
}

Status Statement::BindInt64(const char* parameter, int64_t value) {
    const int index = sqlite3_bind_parameter_index(statement_, parameter);
    if (index == 0) return Status::Failure(std::string("Unknown SQL parameter ") + parameter);
    const int code = sqlite3_bind_int64(statement_, index, value);
    if (code != SQLITE_OK) return Status::Failure(sqlite3_errstr(code));
    return Status::Success();
}

Statement::Step Statement::Next() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return Step::Row;
    if (code == SQLITE_DONE) return Step::Done;
    return Step::Error;
}

void Statement::Reset() {
    if (!statement_) return;
    // The return value only repeats a failure of the last step, so it is ignored. Resetting keeps
    // the bindings, hence the separate clear, after which every parameter is NULL until bound
    // again.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::string_view Statement::ColumnText(int column) const {
    // The text is fetched before its size, so that the byte count is that of the UTF-8 form. The
    // view lasts only until the next Next, Reset or Finalize. NULL comes back as an empty view,
    // just like an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
}

int64_t Statement::ColumnInt64(int column) const { return sqlite3_column_int64(statement_, column); }

BlobReader::~BlobReader() {
    if (blob_) sqlite3_blob_close(blob_);
}

Status BlobReader::Open(Database& database, const char* table, const char* column, int64_t rowid) {
    // The 0 opens the value for reading only.
    const int code = sqlite3_blob_open(database.Handle(), "main", table, column, rowid, 0, &blob_);
    if (code != SQLITE_OK) {
        if (blob_) sqlite3_blob_close(blob_);
        blob_ = nullptr;
        return Status::Failure(database.LastError());
    }
    size_ = static_cast<size_t>(sqlite3_blob_bytes(blob_));
    return Status::Success();
}

Status BlobReader::Read(size_t offset, char* buffer, size_t count) {
    // A range reaching past Size() fails without reading anything. Reads also fail once the row
    // has been changed after Open, because the handle has then expired.
    const int code = sqlite3_blob_read(blob_, buffer, static_cast<int>(count), static_cast<int>(offset));
    if (code != SQLITE_OK) return Status::Failure(sqlite3_errstr(code));
    return Status::Success();
}

std::string Statement::LastError() const { return database_ ? sqlite3_errmsg(database_) : "not prepared"; }

}  // namespace sqlite
