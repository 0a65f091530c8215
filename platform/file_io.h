#pragma once

#include "common/status.h"

#include <optional>
#include <string>
#include <string_view>

// The whole file as bytes; nothing when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);  // a regular file
Status EnsureFolder(const std::string& path);

// Writes the file whole: a temporary file beside it, flushed to disk, then
// renamed over the old one, so a crash never leaves a half-written file.
Status WriteFileAtomic(const std::string& path, std::string_view data);
