#pragma once

#include "common/status.h"

#include <optional>
#include <string>
#include <string_view>

// File-level routines of backups and restores. They open their own SQLite
// connections, so the state store's connection stays open meanwhile.

// The whole file; nothing when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// Replaces the file whole (temporary file, flush, rename); creates its folder
// when missing ("Could not create directory: <folder>").
Status WriteFileAtomically(const std::string& path, std::string_view bytes);
// The same with the content of another file, copied in pieces.
Status CopyFileAtomically(const std::string& source, const std::string& target);

// A consistent copy of a live database (changes still in its write-ahead log
// included), taken with SQLite's online backup into
// "<temporaryFolder>/snap_<thread>_<tick>.sqlite3...tmp"; a file SQLite cannot read
// is copied as it is. The path of the copy, which the caller deletes; nothing
// when the database file does not exist or no copy could be made.
std::optional<std::string> SnapshotDatabaseToFile(const std::string& databasePath, const std::string& temporaryFolder);
// The same copy as bytes (the copy file is removed).
std::optional<std::string> SnapshotDatabase(const std::string& databasePath, const std::string& temporaryFolder);

// Puts the records of the database copy at `copyPath` into the live database
// in one transaction, leaving the file in place (tables the copy lacks stay as
// they are). Before, the live database is copied to "<database>.pre_restore.bak".
// When the records cannot be moved that way (another schema), the copy replaces
// the whole database through SQLite, and only when that fails too, the file.
Status RestoreDatabaseFromCopy(const std::string& databasePath, const std::string& copyPath);
// The same from bytes, written first to "<temporaryFolder>/restore_<thread>_<tick>.sqlite3...tmp"
// (always removed afterwards).
Status RestoreDatabaseRecords(const std::string& databasePath, const std::string& temporaryFolder,
                              std::string_view copyBytes);

// "<folder>/<stem>_<thread>_<tick>.sqlite3.<pid>-<n>.tmp", the names of the
// temporary database copies (the start-up sweep removes them after a crash);
// `extra` (when not empty) goes before ".sqlite3".
std::string TemporaryCopyPath(const std::string& temporaryFolder, std::string_view stem, std::string_view extra = {});

inline constexpr char kCopyIncompleteReason[] = "Backup copy appears incomplete.";
inline constexpr char kCopyUnreadableReason[] = "Backup copy could not be opened.";
