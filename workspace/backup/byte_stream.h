#pragma once

#include "common/status.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// Where the pieces of a backup go and where they come from, so that the same
// code works on texts in memory and on files too large to hold in memory.

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Status Write(std::string_view bytes) = 0;
};

class StringSink : public ByteSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    Status Write(std::string_view bytes) override {
        out_.append(bytes);
        return Status::Success();
    }

private:
    std::string& out_;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes; 0 at the end; nothing on a read error.
    virtual std::optional<size_t> Read(char* buffer, size_t capacity) = 0;
};

class StringSource : public ByteSource {
public:
    explicit StringSource(std::string_view text) : text_(text) {}
    std::optional<size_t> Read(char* buffer, size_t capacity) override {
        const std::string_view piece = text_.substr(position_, capacity);
        piece.copy(buffer, piece.size());
        position_ += piece.size();
        return piece.size();
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

class FileSource : public ByteSource {
public:
    FileSource() = default;
    ~FileSource() { Close(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool Open(const std::string& path);
    void Close();
    std::optional<size_t> Read(char* buffer, size_t capacity) override;
    // The size of the open file; nothing when none is open.
    std::optional<uint64_t> Size() const;

private:
    std::FILE* file_ = nullptr;
};

// Appends to a new file readable by this account only, which it deletes
// again unless Keep() was called.
class TemporaryFileSink : public ByteSink {
public:
    TemporaryFileSink() = default;
    ~TemporaryFileSink();
    TemporaryFileSink(const TemporaryFileSink&) = delete;
    TemporaryFileSink& operator=(const TemporaryFileSink&) = delete;
    Status Create(const std::string& path);
    Status Write(std::string_view bytes) override;
    Status Close();  // flushes; the file stays until the object goes away
    const std::string& Path() const { return path_; }
    void Keep() { keep_ = true; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool keep_ = false;
    bool failed_ = false;
};
