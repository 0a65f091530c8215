#pragma once

#include "common/status.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The whole file as bytes; nothing when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);  // a regular file
Status EnsureFolder(const std::string& path);
// Creates the folder (and missing parents) readable by this account only;
// an existing folder loses its group and other permissions.
Status EnsurePrivateFolder(const std::string& path);
// Takes the group and other permissions off every regular file directly in `folder`.
void TightenFilesIn(const std::string& folder);

// Writes the file whole: a temporary file beside it (mode 0600), flushed to
// disk, renamed over the old one, then the folder itself is flushed, so a crash
// or a power cut never leaves a half-written file or loses a completed save.
Status WriteFileAtomic(const std::string& path, std::string_view data);

// Writes the file whole as WriteFileAtomic does, but never over an existing
// file: under the first of nameFor(1), nameFor(2), ... (up to `attempts`) in
// `folder` (with its trailing "/") that is free at the moment of the rename.
// `stored` receives the name used.
Status WriteNewFileAtomic(const std::string& folder, const std::function<std::string(int)>& nameFor, int attempts,
                          std::string_view data, std::string& stored);
// Moves the finished file `from` into `folder` (with its trailing "/") in the
// same way: under the first free name of nameFor(1), nameFor(2), ..., never over
// an existing file, then flushes the folder. On failure `from` is left as it was.
Status MoveToFreeName(const std::string& from, const std::string& folder,
                      const std::function<std::string(int)>& nameFor, int attempts, std::string& stored);
// The same for content written in pieces: the temporary file (mode 0600) is
// renamed over `path` only by Commit, after a flush to disk; dropped unfinished,
// it is deleted, so readers of `path` never see a partial file.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    Status Open(const std::string& path);
    Status Write(std::string_view data);
    Status Commit();
    void Abandon();

private:
    std::string path_;
    std::string temporary_;
    int descriptor_ = -1;
    Status failed_;
};

// Writes `data` to a new file readable by this account only, named like the
// temporary files above (`<stem>.<pid>-<random>.tmp`, so the start-up sweep
// removes it after a crash). The caller deletes it when done. Nothing when
// the file cannot be written (none is left behind).
std::optional<std::string> WritePrivateTemporaryFile(const std::string& stem, std::string_view data);

// True for names of the temporary files the two writers above create:
// `<name>.<process id>-<random number>.tmp`.
bool IsLeftoverTemporaryName(std::string_view fileName);
// Deletes the leftover temporary files directly in `folder` (nothing else);
// the number deleted.
size_t RemoveLeftoverTemporaryFiles(const std::string& folder);
