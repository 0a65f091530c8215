#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string data;
    data.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0) break;
        data.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return data;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Status EnsureFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return Status::Failure("Could not create the folder " + path + ": " + error.message());
    return Status::Success();
}

namespace {

std::string TemporaryNameFor(const std::string& path) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // Ends in ".tmp" so that folder listings (the offline store's among them) skip it.
    return path + "." + std::to_string(::getpid()) + "-" + std::to_string(generator() & 0xffffffffu) + ".tmp";
}

Status WriteAndSync(int descriptor, std::string_view data) {
    const char* cursor = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, cursor, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Status::Failure(std::strerror(errno));
        cursor += written;
        left -= static_cast<size_t>(written);
    }
    if (::fsync(descriptor) != 0) return Status::Failure(std::strerror(errno));
    return Status::Success();
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data) {
    const std::string temporary = TemporaryNameFor(path);
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) return Status::Failure("Could not write " + path + ": " + std::strerror(errno));
    Status status = WriteAndSync(descriptor, data);
    if (::close(descriptor) != 0 && status.ok) status = Status::Failure(std::strerror(errno));
    if (status.ok && ::rename(temporary.c_str(), path.c_str()) != 0) status = Status::Failure(std::strerror(errno));
    if (!status.ok) {
        ::unlink(temporary.c_str());
        return Status::Failure("Could not write " + path + ": " + status.message);
    }
    return status;
}
