#pragma once

#include "common/status.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace sqlite {

// One open SQLite connection; closed when the object goes away.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Status Open(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    sqlite3* Handle() const { return handle_; }

    // Runs one or more statements without results.
    Status Exec(const char* sql);
    std::string LastError() const;

private:
    sqlite3* handle_ = nullptr;
};

// One prepared statement. Values are always bound, never pasted into the SQL.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    Status Prepare(Database& database, std::string_view sql);
    void Finalize();
    bool IsPrepared() const { return statement_ != nullptr; }

    // Binds by parameter name, for example ":k". The text is copied by SQLite.
    Status BindText(const char* parameter, std::string_view text);
    Status BindInt64(const char* parameter, int64_t value);

    enum class Step { Row, Done, Error };
    Step Next();
    // Clears bindings and resets the statement for another run.
    void Reset();
    std::string_view ColumnText(int column) const;
    int64_t ColumnInt64(int column) const;
    std::string LastError() const;

private:
    sqlite3_stmt* statement_ = nullptr;
    sqlite3* database_ = nullptr;
};

// Reads one stored value in pieces, without SQLite copying it whole first.
class BlobReader {
public:
    BlobReader() = default;
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    Status Open(Database& database, const char* table, const char* column, int64_t rowid);
    size_t Size() const { return size_; }
    Status Read(size_t offset, char* buffer, size_t count);

private:
    sqlite3_blob* blob_ = nullptr;
    size_t size_ = 0;
};

}  // namespace sqlite
