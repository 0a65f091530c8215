/*
 * Copies a live SQLite database into a temporary file and puts such a copy back, opening its own
 * connections for each job. A snapshot tries SQLite's online backup first and falls back to the
 * file's raw bytes. A restore checks the copy, keeps a snapshot of the current database beside it,
 * then tries three ways in order: the records in one transaction, the whole database through
 * SQLite, and last the file itself. The routines that take or return bytes wrap those that work on
 * files and delete the temporary file afterwards.
 */
#include "workspace/backup/database_snapshot.h"

#include "platform/file_io.h"
#include "platform/program_paths.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Milliseconds SQLite keeps retrying when another connection holds the lock it needs; after that
// the operation fails as busy.
constexpr int kSnapshotBusyMs = 4000;
constexpr int kRestoreBusyMs = 5000;
constexpr size_t kCopyPieceBytes = 1u << 20;
// A SQLite database begins with a 100-byte header, so a shorter file lacks even that.
constexpr size_t kSmallestCopyBytes = 100;
// Fifteen characters, without the zero byte that follows them in the file; the buffer in
// CheckCopyFile has to keep the same length.
constexpr std::string_view kSqliteHeader = "SQLite format 3";

// The steady clock has no fixed origin, so the value helps to tell file names apart but is not a
// date.
uint64_t TickMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The error code overload makes this best effort: a missing file or a refused removal is ignored.
void RemoveFile(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

// Closes the connection whatever happens to the routine that opened it.
struct Connection {
    sqlite3* handle = nullptr;
    // SQLite usually returns a handle even when opening fails, so the handle is closed on those
    // early returns too.
    ~Connection() { Close(); }
    void Close() {
        // sqlite3_close refuses while a statement or backup is unfinished, so those must be ended
        // before the connection goes.
        if (handle) sqlite3_close(handle);
        handle = nullptr;
    }
};

// An empty file readable by this account only. SQLite would create a new
// database readable by everyone, and gives its journal the database's mode, so
// a copy made in a file created here stays private with its journal.
bool CreatePrivateFile(const std::string& path) {
    // O_EXCL fails if the name already exists, even as a symbolic link, so a file somebody else
    // put there is never written to.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

// The SQLite online backup of schema "main" of `from` into "main" of `to`, in one step.
bool CopyDatabase(sqlite3* from, sqlite3* to) {
    // SQLite takes the destination first, the reverse of this function's own parameter order.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return false;
    // -1 asks for all pages in one call. Anything but SQLITE_DONE, a lock that outlasts the
    // timeout included, counts as a failed copy.
    const int stepped = sqlite3_backup_step(backup, -1);
    // Needed after a failed step too: it frees the backup and rolls back a half-written
    // destination.
    sqlite3_backup_finish(backup);
    return stepped == SQLITE_DONE;
}

// Doubles the quote character inside the text, so a name or path cannot end its literal early:
// with a double quote, a"b becomes "a""b", and with an apostrophe, it's becomes 'it''s'.
std::string SqlText(std::string_view text, char quote) {
    std::string out(1, quote);
    for (const char c : text) {
        out.push_back(c);
        if (c == quote) out.push_back(c);
    }
    out.push_back(quote);
    return out;
}

// The tables of the attached copy, and whether it keeps AUTOINCREMENT counters.
std::vector<std::string> CopyTables(sqlite3* database, bool& hasSequence) {
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT name FROM bkp_src.sqlite_master WHERE type='table';", -1, &statement,
                           nullptr) != SQLITE_OK)
        return tables;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The pointer is valid only until the next step or finalize, hence the copy into a string.
        const auto* text = sqlite3_column_text(statement, 0);
        if (!text) continue;
        const std::string name(reinterpret_cast<const char*>(text));
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // SQLite's own tables are left out of the list, as it maintains them itself. The counter
        // table is only flagged, because RecordScript must treat it after all the others.
        if (lower == "sqlite_sequence")
            hasSequence = true;
        else if (!lower.starts_with("sqlite_"))
            tables.push_back(name);
    }
    sqlite3_finalize(statement);
    return tables;
}

// Builds one script for sqlite3_exec, which stops at the first error. The foreign key switch has
// no effect inside a transaction, so it stands before BEGIN and after COMMIT; with enforcement on,
// emptying a parent table could fail or cascade into its children.
std::string RecordScript(const std::vector<std::string>& tables, bool hasSequence) {
    std::string script = "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;";
    for (const std::string& table : tables) {
        const std::string quoted = SqlText(table, '"');
        script += " DELETE FROM main." + quoted + ";";
        // SELECT * pairs columns by position, so a table missing from the live database or with
        // another number of columns fails the script and leads to the rollback.
        script += " INSERT INTO main." + quoted + " SELECT * FROM bkp_src." + quoted + ";";
    }
    if (hasSequence) {
        // Comes after the table inserts because those move the AUTOINCREMENT counters themselves;
        // done earlier, the copy's values could be overwritten.
        script += " DELETE FROM main.sqlite_sequence;";
        script += " INSERT INTO main.sqlite_sequence SELECT * FROM bkp_src.sqlite_sequence;";
    }
    return script + " COMMIT; PRAGMA foreign_keys=ON;";
}

// Replaces the records table by table inside one transaction; false (rolled
// back) when the copy does not fit the live schema or cannot be attached.
bool RestoreRecords(const std::string& databasePath, const std::string& copyPath) {
    Connection live;
    // Without the create flag a missing database is an error here, not a new empty file.
    if (sqlite3_open_v2(databasePath.c_str(), &live.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    sqlite3_busy_timeout(live.handle, kRestoreBusyMs);
    const std::string attach = "ATTACH DATABASE " + SqlText(copyPath, '\'') + " AS bkp_src;";
    if (sqlite3_exec(live.handle, attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool hasSequence = false;
    const std::vector<std::string> tables = CopyTables(live.handle, hasSequence);
    const std::string script = RecordScript(tables, hasSequence);
    if (sqlite3_exec(live.handle, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        // If BEGIN itself failed, ROLLBACK fails as well and the rest is skipped. That does no
        // harm: the foreign key setting and the attachment belong to this connection, which closes
        // on return.
        sqlite3_exec(live.handle, "ROLLBACK; PRAGMA foreign_keys=ON; DETACH DATABASE bkp_src;", nullptr, nullptr,
                     nullptr);
        return false;
    }
    sqlite3_exec(live.handle, "DETACH DATABASE bkp_src;", nullptr, nullptr, nullptr);
    return true;
}

// Replaces the whole live database with the copy through SQLite, which keeps
// the write-ahead log and the other connections consistent; a plain file
// replacement under an open connection would leave its log applied to the wrong pages.
bool ReplaceThroughSqlite(const std::string& databasePath, const std::string& copyPath) {
    Connection live;
    Connection copy;
    if (sqlite3_open_v2(databasePath.c_str(), &live.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    if (sqlite3_open_v2(copyPath.c_str(), &copy.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    // Only the live database is written to and may be in use elsewhere, so it gets the waiting
    // time.
    sqlite3_busy_timeout(live.handle, kRestoreBusyMs);
    return CopyDatabase(copy.handle, live.handle);
}

// A cheap test made before anything is changed. A missing file or one of 99 bytes is reported as
// incomplete, 100 bytes with another beginning as unreadable. Damage further inside is not looked
// for.
Status CheckCopyFile(const std::string& copyPath) {
    std::error_code error;
    const auto size = fs::file_size(copyPath, error);
    if (error || size < kSmallestCopyBytes) return Status::Failure(kCopyIncompleteReason);
    char header[15] = {};
    std::ifstream in(copyPath, std::ios::binary);
    if (!in.read(header, sizeof header) || std::string_view(header, sizeof header) != kSqliteHeader)
        return Status::Failure(kCopyUnreadableReason);
    return Status::Success();
}

// The snapshot is taken beside the database, so it becomes the copy by a rename.
void KeepPreRestoreCopy(const std::string& databasePath) {
    // Returns no status: when the snapshot or the rename fails, the restore goes on without this
    // copy.
    if (!FileExists(databasePath)) return;
    const auto snapshot = SnapshotDatabaseToFile(databasePath, fs::path(databasePath).parent_path().string());
    if (!snapshot) return;
    std::error_code error;
    // The rename replaces the copy of an earlier restore, so just the latest one is kept.
    fs::rename(*snapshot, databasePath + ".pre_restore.bak", error);
    if (error) RemoveFile(*snapshot);
}

}  // namespace

// With folder "/tmp/", stem "snap", no extra, thread 71, tick 5000 and process 70, the first call
// gives "/tmp/snap_71_5000.sqlite3.70-1.tmp". The counter separates calls made by one thread
// within the same millisecond.
std::string TemporaryCopyPath(const std::string& temporaryFolder, std::string_view stem, std::string_view extra) {
    std::string path = WithTrailingSlash(temporaryFolder) + std::string(stem) + "_" +
                       std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "_" + std::to_string(TickMs());
    if (!extra.empty()) path += "_" + std::string(extra);
    // The ending of the engine's temporary files, which the start-up sweep
    // removes, so decrypted copies never outlive a crash.
    static std::atomic<uint32_t> counter{0};
    return path + ".sqlite3." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

std::optional<std::string> ReadFileBytes(const std::string& path) { return ReadWholeFile(path); }

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
    // A bare file name has an empty parent path; it lies in the current folder, so there is
    // nothing to create.
    const std::string folder = fs::path(path).parent_path().string();
    if (!folder.empty() && !fs::is_directory(folder) && !EnsureFolder(folder).ok)
        return Status::Failure("Could not create directory: " + folder);
    return WriteFileAtomic(path, bytes);
}

Status CopyFileAtomically(const std::string& source, const std::string& target) {
    const std::string folder = fs::path(target).parent_path().string();
    if (!folder.empty() && !fs::is_directory(folder) && !EnsureFolder(folder).ok)
        return Status::Failure("Could not create directory: " + folder);
    // The source is opened before the writer, so a source that cannot be opened leaves the target
    // alone.
    std::ifstream in(source, std::ios::binary);
    if (!in) return Status::Failure("Could not read " + source);
    AtomicFileWriter writer;
    if (Status opened = writer.Open(target); !opened.ok) return opened;
    std::vector<char> piece(kCopyPieceBytes);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last read is usually short and sets the fail state, yet its bytes still count: 2.5
        // MiB arrive as 1,048,576 twice and then 524,288. An exact multiple ends with a count of
        // 0.
        const auto count = static_cast<size_t>(in.gcount());
        if (count == 0) break;
        if (Status written = writer.Write(std::string_view(piece.data(), count)); !written.ok) return written;
    }
    // End of file also stops the loop; only a real read error sets bad(), and then the partial
    // content is not committed.
    if (in.bad()) return Status::Failure("Could not read " + source);
    return writer.Commit();
}

std::optional<std::string> SnapshotDatabaseToFile(const std::string& databasePath, const std::string& temporaryFolder) {
    if (!FileExists(databasePath)) return std::nullopt;
    (void)EnsureFolder(temporaryFolder);
    const std::string copyPath = TemporaryCopyPath(temporaryFolder, "snap");
    {
        Connection source;
        Connection copy;
        bool copied = false;
        // The order matters: the private file must exist before SQLite opens that path, or SQLite
        // would create it with its own mode.
        if (CreatePrivateFile(copyPath) &&
            sqlite3_open_v2(databasePath.c_str(), &source.handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_open(copyPath.c_str(), &copy.handle) == SQLITE_OK) {
            sqlite3_busy_timeout(source.handle, kSnapshotBusyMs);
            copied = CopyDatabase(source.handle, copy.handle);
        }
        // Both connections are closed before the path is returned or removed, so no lock or open
        // journal remains on the copy.
        source.Close();
        copy.Close();
        if (copied) return copyPath;
        RemoveFile(copyPath);
    }
    // Not a database SQLite can read: the file's own bytes.
    if (CopyFileAtomically(databasePath, copyPath).ok) return copyPath;
    RemoveFile(copyPath);
    return std::nullopt;
}

std::optional<std::string> SnapshotDatabase(const std::string& databasePath, const std::string& temporaryFolder) {
    const auto copyPath = SnapshotDatabaseToFile(databasePath, temporaryFolder);
    if (!copyPath) return std::nullopt;
    auto bytes = ReadFileBytes(*copyPath);
    // Removed whether or not the read succeeded.
    RemoveFile(*copyPath);
    return bytes;
}

Status RestoreDatabaseFromCopy(const std::string& databasePath, const std::string& copyPath) {
    // Checked first, so an unusable copy touches neither the live database nor the earlier
    // pre-restore copy.
    if (Status checked = CheckCopyFile(copyPath); !checked.ok) return checked;
    KeepPreRestoreCopy(databasePath);
    if (FileExists(databasePath)) {
        if (RestoreRecords(databasePath, copyPath)) return Status::Success();
        if (ReplaceThroughSqlite(databasePath, copyPath)) return Status::Success();
    }
    // Reached when there is no database yet, or when both ways through SQLite failed.
    return CopyFileAtomically(copyPath, databasePath);
}

Status RestoreDatabaseRecords(const std::string& databasePath, const std::string& temporaryFolder,
                              std::string_view copyBytes) {
    // The same limits as CheckCopyFile, applied before anything is written to disk.
    if (copyBytes.size() < kSmallestCopyBytes) return Status::Failure(kCopyIncompleteReason);
    if (copyBytes.substr(0, kSqliteHeader.size()) != kSqliteHeader) return Status::Failure(kCopyUnreadableReason);
    const std::string copyPath = TemporaryCopyPath(temporaryFolder, "restore");
    if (Status written = WriteFileAtomically(copyPath, copyBytes); !written.ok) return written;
    // The result is held back so that the temporary file goes after success and failure alike.
    Status restored = RestoreDatabaseFromCopy(databasePath, copyPath);
    RemoveFile(copyPath);
    return restored;
}
