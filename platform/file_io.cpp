/*
 * Reads whole files, prepares folders and writes files so that a reader of the target finds the
 * old content or the new, not a part of it. Each writer begins with CreatePrivateTemporary, which
 * makes a file beside the target. The atomic writers then write, fsync, close and rename it, and
 * finally flush the folder. WriteFileAtomic and AtomicFileWriter replace the target, while
 * WriteNewFileAtomic goes through MoveToFreeName to take a free name. Temporary files left by an
 * interrupted run are recognised by their name and deleted by RemoveLeftoverTemporaryFiles.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat info {};
    // Opening a folder read-only succeeds, so the type is checked here, on the descriptor, which
    // makes it the very file that is read.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string data;
    // The size is only a hint for the allocation. The loop reads to the end, so a file that grows
    // meanwhile, or reports size 0 as those under /proc do, still comes back whole.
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
    // stat follows symbolic links: a link to a regular file counts, a dangling one does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Status EnsureFolder(const std::string& path) {
    std::error_code error;
    // A folder that already exists sets no error, so repeated calls succeed.
    std::filesystem::create_directories(path, error);
    if (error) return Status::Failure("Could not create the folder " + path + ": " + error.message());
    return Status::Success();
}

Status EnsurePrivateFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).lexically_normal();
    // "a/b/" has an empty file name and becomes "a/b". Otherwise its parent would be "a/b" itself,
    // and the next step would create the private folder with ordinary permissions.
    const std::filesystem::path withoutSlash = folder.has_filename() ? folder : folder.parent_path();
    if (!std::filesystem::is_directory(withoutSlash, error)) {
        // Missing parents get ordinary permissions; only the last folder is private. An error here
        // is not checked, since the mkdir below then fails and reports it.
        if (withoutSlash.has_parent_path()) std::filesystem::create_directories(withoutSlash.parent_path(), error);
        // EEXIST is accepted because another process may have just made the folder; the stat below
        // decides whether it really is one.
        if (::mkdir(withoutSlash.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::Failure("Could not create the folder " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Status::Failure("Could not create the folder " + path);
    // Mode 0755 has group and other bits (055) and becomes 0700. A folder already private is not
    // touched.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), info.st_mode & 0700) != 0)
        return Status::Failure("Could not protect the folder " + path + ": " + std::strerror(errno));
    return Status::Success();
}

// Drops group and other permissions from the regular files directly in the folder: 0644 becomes
// 0600. lstat leaves symbolic links out, subfolders are not entered, and a file that cannot be
// changed is passed over.
void TightenFilesIn(const std::string& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat info {};
        const std::string path = entry->path().string();
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
            ::chmod(path.c_str(), info.st_mode & 0700);
    }
}

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

std::string TemporaryNameFor(const std::string& path) {
    // One generator per thread needs no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // Ends in ".tmp" so that folder listings (the offline store's among them) skip it.
    return path + "." + std::to_string(::getpid()) + "-" + std::to_string(generator() & 0xffffffffu) + ".tmp";
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

Status WriteAll(int descriptor, std::string_view data) {
    const char* cursor = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, cursor, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Status::Failure(std::strerror(errno));
        // write may take only part of the data: after 4 of 10 bytes, the next round continues at
        // byte 4 with 6 left.
        cursor += written;
        left -= static_cast<size_t>(written);
    }
    return Status::Success();
}

Status WriteAndSync(int descriptor, std::string_view data) {
    if (Status written = WriteAll(descriptor, data); !written.ok) return written;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // empty or partial file.
    if (::fsync(descriptor) != 0) return Status::Failure(std::strerror(errno));
    return Status::Success();
}

// Makes a rename in the folder of `path` durable. File systems that cannot
// flush a folder (EINVAL) have nothing to flush.
Status SyncFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "a.json" has no parent path and lies in the current folder.
    if (folder.empty()) folder = ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return Status::Failure(std::strerror(errno));
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
    // Saved at once, because close may change errno.
    const int error = errno;
    ::close(descriptor);
    return synced ? Status::Success() : Status::Failure(std::strerror(error));
}

// Creates the temporary file for `stem` readable by this account only.
int CreatePrivateTemporary(const std::string& stem, std::string& temporary) {
    temporary = TemporaryNameFor(stem);
    // O_EXCL fails on an existing name instead of opening that file or following a link, and
    // passing 0600 here leaves no moment with wider permissions.
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data) {
    std::string temporary;
    const int descriptor = CreatePrivateTemporary(path, temporary);
    if (descriptor < 0) return Status::Failure("Could not write " + path + ": " + std::strerror(errno));
    Status status = WriteAndSync(descriptor, data);
    // Some file systems report a write error only at close. The first error is the one kept.
    if (::close(descriptor) != 0 && status.ok) status = Status::Failure(std::strerror(errno));
    // The target takes on the temporary file's 0600 mode, whatever mode the old file had.
    if (status.ok && ::rename(temporary.c_str(), path.c_str()) != 0) status = Status::Failure(std::strerror(errno));
    if (!status.ok) {
        ::unlink(temporary.c_str());
        return Status::Failure("Could not write " + path + ": " + status.message);
    }
    // The new content is already in place here: this failure means only that the rename may not
    // survive a crash.
    if (Status synced = SyncFolderOf(path); !synced.ok)
        return Status::Failure("Could not write " + path + ": " + synced.message);
    return status;
}

namespace {

// Renames without replacing: EEXIST when the target is taken. File systems
// without that kind of rename get a hard link and an unlink, which is as safe.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that this kind of rename is not supported. Others, EEXIST among them,
    // reach the caller through errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link also fails with EEXIST on a taken name, so the fallback replaces nothing either.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

Status MoveToFreeName(const std::string& from, const std::string& folder,
                      const std::function<std::string(int)>& nameFor, int attempts, std::string& stored) {
    // Starting from EEXIST lets the loop begin; after that only a taken name leads to another
    // attempt. `folder` is joined to the name as it is, so it must end in a slash.
    int error = EEXIST;
    for (int attempt = 1; attempt <= attempts && error == EEXIST; ++attempt) {
        const std::string name = nameFor(attempt);
        if (RenameNoReplace(from, folder + name) == 0) {
            stored = name;
            // `stored` is set and the file has moved even if this flush fails.
            return SyncFolderOf(folder + name);
        }
        error = errno;
    }
    const std::string first = folder + nameFor(1);
    if (error == EEXIST) return Status::Failure("Every name tried for " + first + " is already taken.");
    return Status::Failure("Could not write " + first + ": " + std::strerror(error));
}

Status WriteNewFileAtomic(const std::string& folder, const std::function<std::string(int)>& nameFor, int attempts,
                          std::string_view data, std::string& stored) {
    const std::string first = folder + nameFor(1);
    std::string temporary;
    const int descriptor = CreatePrivateTemporary(first, temporary);
    if (descriptor < 0) return Status::Failure("Could not write " + first + ": " + std::strerror(errno));
    Status status = WriteAndSync(descriptor, data);
    if (::close(descriptor) != 0 && status.ok) status = Status::Failure(std::strerror(errno));
    if (status.ok) status = MoveToFreeName(temporary, folder, nameFor, attempts, stored);
    else status = Status::Failure("Could not write " + first + ": " + status.message);
    // After a move whose folder flush failed, the temporary name is gone, so this removes nothing
    // and the stored file stays.
    if (!status.ok) ::unlink(temporary.c_str());
    return status;
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

Status AtomicFileWriter::Open(const std::string& path) {
    // Opening again discards an earlier file that was not committed.
    Abandon();
    path_ = path;
    failed_ = Status::Success();
    descriptor_ = CreatePrivateTemporary(path, temporary_);
    if (descriptor_ < 0) return Status::Failure("Could not write " + path + ": " + std::strerror(errno));
    return Status::Success();
}

Status AtomicFileWriter::Write(std::string_view data) {
    if (descriptor_ < 0) return Status::Failure("Could not write " + path_);
    // The first failure sticks: after a partial write, more data would leave a gap, so later
    // writes are skipped and Commit refuses to rename.
    if (failed_.ok) failed_ = WriteAll(descriptor_, data);
    if (!failed_.ok) return Status::Failure("Could not write " + path_ + ": " + failed_.message);
    return failed_;
}

Status AtomicFileWriter::Commit() {
    if (descriptor_ < 0) return Status::Failure("Could not write " + path_);
    Status status = failed_;
    if (status.ok && ::fsync(descriptor_) != 0) status = Status::Failure(std::strerror(errno));
    if (::close(descriptor_) != 0 && status.ok) status = Status::Failure(std::strerror(errno));
    // Marks the writer as closed whatever the outcome, so Abandon and the destructor neither close
    // the descriptor twice nor delete anything.
    descriptor_ = -1;
    if (status.ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) status = Status::Failure(std::strerror(errno));
    if (!status.ok) {
        ::unlink(temporary_.c_str());
        return Status::Failure("Could not write " + path_ + ": " + status.message);
    }
    if (Status synced = SyncFolderOf(path_); !synced.ok)
        return Status::Failure("Could not write " + path_ + ": " + synced.message);
    return status;
}

void AtomicFileWriter::Abandon() {
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    ::unlink(temporary_.c_str());
    descriptor_ = -1;
}

// The caller owns the returned file and must delete it. It is neither flushed nor renamed, so it
// may not survive a crash.
std::optional<std::string> WritePrivateTemporaryFile(const std::string& stem, std::string_view data) {
    std::string temporary;
    const int descriptor = CreatePrivateTemporary(stem, temporary);
    if (descriptor < 0) return std::nullopt;
    const bool written = WriteAll(descriptor, data).ok;
    if (::close(descriptor) != 0 || !written) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

bool IsLeftoverTemporaryName(std::string_view fileName) {
    if (fileName.size() <= kTemporarySuffix.size() || !fileName.ends_with(kTemporarySuffix)) return false;
    const std::string_view stem = fileName.substr(0, fileName.size() - kTemporarySuffix.size());
    const size_t dot = stem.rfind('.');
    // "a.json.4321-77.tmp" leaves the tag "4321-77" and matches. "a.tmp" has no second dot, and
    // "a.v1-2.tmp" fails the digit test.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view tag = stem.substr(dot + 1);  // "<pid>-<random>"
    const size_t dash = tag.find('-');
    return dash != std::string_view::npos && AllDigits(tag.substr(0, dash)) && AllDigits(tag.substr(dash + 1));
}

// Goes by name alone, without asking whether the process in the tag still runs, so call it when
// nothing is writing in the folder.
size_t RemoveLeftoverTemporaryFiles(const std::string& folder) {
    size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // is_regular_file follows links, so links need their own test to be left alone.
        if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
        if (!IsLeftoverTemporaryName(entry->path().filename().string())) continue;
        if (::unlink(entry->path().c_str()) == 0) ++removed;
    }
    return removed;
}
