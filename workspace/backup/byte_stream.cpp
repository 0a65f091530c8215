/*
 * Reads and writes backup bytes through C file streams. FileSource tells the end of the data (0
 * bytes) from a read failure (no value). TemporaryFileSink expects Create, then Write calls, then
 * Close before anyone else reads the file by its path; its destructor deletes the file unless it
 * is to be kept.
 */
#include "workspace/backup/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool FileSource::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "rbe");
    return file_ != nullptr;
}

void FileSource::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::optional<size_t> FileSource::Read(char* buffer, size_t capacity) {
    if (!file_) return std::nullopt;
    const size_t count = std::fread(buffer, 1, capacity, file_);
    // Bytes read before an error are still handed out; the failure is reported by a call that gets
    // none.
    if (count == 0 && std::ferror(file_)) return std::nullopt;
    return count;
}

std::optional<uint64_t> FileSource::Size() const {
    struct stat info {};
    if (!file_ || ::fstat(::fileno(file_), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

TemporaryFileSink::~TemporaryFileSink() {
    if (file_) std::fclose(file_);
    if (!path_.empty() && !keep_) ::unlink(path_.c_str());
}

Status TemporaryFileSink::Create(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) return Status::Failure("Could not write " + path + ": " + std::strerror(errno));
    // Set only once the file is open, so a failed Create leaves nothing for the destructor to
    // delete.
    path_ = path;
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        ::close(descriptor);
        return Status::Failure("Could not write " + path);
    }
    return Status::Success();
}

Status TemporaryFileSink::Write(std::string_view bytes) {
    if (!file_ || failed_) return Status::Failure("Could not write " + path_);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        // Stays set: later writes are refused, and Close fails even if the stream itself closes
        // well.
        failed_ = true;
        return Status::Failure("Could not write " + path_ + ": " + std::strerror(errno));
    }
    return Status::Success();
}

Status TemporaryFileSink::Close() {
    if (!file_) return failed_ ? Status::Failure("Could not write " + path_) : Status::Success();
    // Buffered bytes may reach the disk only here, so a full disk can first show up now.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || failed_) {
        failed_ = true;
        return Status::Failure("Could not write " + path_);
    }
    return Status::Success();
}
