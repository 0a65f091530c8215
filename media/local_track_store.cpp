/*
 * Keeps one SQLite row per full path, whose row number is the number in the "loc_" id. The
 * constructor opens the table, brings older layouts up to date and prepares the four statements
 * that the public methods then share under one mutex. A scan asks LookupAll what is already known,
 * writes what it had to read again through RememberAll, and a later request turns an id back into
 * a path through PathFor. Writes also move version_, which LookupAll hands out with the rows so
 * that a caller can tell whether its picture is still current.
 */
#include "media/local_track_store.h"

#include "common/text.h"
#include "platform/program_paths.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace media {

namespace {

// AUTOINCREMENT keeps a number from being given to another path even after its row is gone. UNIQUE
// on path is what the upsert's ON CONFLICT(path) needs, and its index also serves the lookups by
// path and by folder range.
constexpr char kColumns[] =
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " path TEXT NOT NULL UNIQUE,"
    " size INTEGER NOT NULL,"
    " modified INTEGER NOT NULL,"
    " title TEXT NOT NULL DEFAULT '',"
    " artist TEXT NOT NULL DEFAULT '',"
    " album TEXT NOT NULL DEFAULT '',"
    " genre TEXT NOT NULL DEFAULT '',"
    " track_number INTEGER NOT NULL DEFAULT 0,"
    " year INTEGER NOT NULL DEFAULT 0,"
    " duration_ms INTEGER NOT NULL DEFAULT 0,"
    " has_artwork INTEGER NOT NULL DEFAULT 0,"
    " album_artist TEXT NOT NULL DEFAULT '',"
    " disc_number INTEGER NOT NULL DEFAULT 0";

// Tables from before the tags had columns of their own kept them as one JSON
// text: the ids move over, the tags are read again at the next scan (a
// modification time of -1 matches no file).
constexpr char kMoveOldTable[] =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE local_tracks RENAME TO local_tracks_old;"
    "CREATE TABLE local_tracks (%COLUMNS%);"
    "INSERT INTO local_tracks (id, path, size, modified) SELECT id, path, size, -1 FROM local_tracks_old;"
    "DROP TABLE local_tracks_old;"
    "COMMIT;";

// Tables from before the album artist and disc number were kept gain their
// columns, and every file's tags are read again at the next scan.
constexpr char kAddDiscColumns[] =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE local_tracks ADD COLUMN album_artist TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE local_tracks ADD COLUMN disc_number INTEGER NOT NULL DEFAULT 0;"
    "UPDATE local_tracks SET modified = -1;"
    "COMMIT;";

// KnownFromRow reads these by position, id at 0 up to disc_number at 12, so a change of order or
// number here must be made there and in kPathColumn too.
constexpr char kSelected[] =
    "id, size, modified, title, artist, album, genre, track_number, year, duration_ms, has_artwork, album_artist,"
    " disc_number";
constexpr int kPathColumn = 13;  // after the selected columns

constexpr std::string_view kIdPrefix = "loc_";

// The 9 is the length of "%COLUMNS%". The text must contain that mark: without it find gives npos
// and replace throws.
std::string WithColumns(std::string_view sql) {
    std::string text(sql);
    const size_t at = text.find("%COLUMNS%");
    return text.replace(at, 9, kColumns);
}

// "LOC_42" gives 42, while "loc_", "loc_0", "loc_-3" and a number too large for 64 bits give
// nothing.
std::optional<int64_t> IdNumber(std::string_view id) {
    if (id.size() <= kIdPrefix.size() || ToLowerAscii(id.substr(0, kIdPrefix.size())) != kIdPrefix) return std::nullopt;
    const std::string_view digits = id.substr(kIdPrefix.size());
    int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character that is no digit without reporting an error, so
    // "loc_4x" is refused only by the check that the whole text was used.
    if (error != std::errc() || end != digits.data() + digits.size() || number <= 0) return std::nullopt;
    return number;
}

bool HasColumn(sqlite::Database& database, const char* column) {
    sqlite::Statement query;
    if (!query.Prepare(database, "SELECT 1 FROM pragma_table_info('local_tracks') WHERE name = :name").ok) return false;
    return query.BindText(":name", column).ok && query.Next() == sqlite::Statement::Step::Row;
}

// The first text that sorts after every path under `folder`: "/music/" ends
// at "/music0", as '0' follows '/'.
std::string PastFolder(std::string folder) {
    // Needs a text that ends in the folder's slash; back() on an empty one is undefined.
    folder.back() = static_cast<char>(folder.back() + 1);
    return folder;
}

// A transaction that commits when it ends, or rolls back when that fails.
class Transaction {
public:
    // When the begin fails, open_ stays false, the destructor does nothing, and statements run in
    // the meantime commit one by one.
    Transaction(sqlite::Database& database, const char* begin) : database_(database) {
        open_ = database_.Exec(begin).ok;
    }
    ~Transaction() {
        // A failed COMMIT can leave the transaction open, and the next BEGIN on this shared
        // connection would then fail.
        if (open_ && !database_.Exec("COMMIT").ok) database_.Exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    sqlite::Database& database_;
    bool open_ = false;
};

}  // namespace

// Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005. Whole seconds would
// miss a file rewritten with the same size within one second.
FileStamp StampOf(const struct stat& info) {
    const int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return {static_cast<uint64_t>(info.st_size), modified};
}

// The reverse of IdNumber. The 0 of a failed Remember would become "loc_0", which IdNumber
// refuses.
std::string LocalTrackId(int64_t number) { return std::string(kIdPrefix) + std::to_string(number); }

// Should the in-memory table fail as well, the methods find their statements unprepared and answer
// with nothing or 0.
LocalTrackStore::LocalTrackStore(const std::string& databasePath) {
    if (!OpenTable(databasePath)) OpenTable(":memory:");
}

bool LocalTrackStore::OpenTable(const std::string& databasePath) {
    // The constructor may come here a second time, so what a failed first try left open is closed
    // first.
    database_.Close();
    if (!database_.Open(databasePath).ok || !database_.Exec("PRAGMA busy_timeout=5000").ok) return false;
    // Only the oldest layout has a "tags" column. The table rebuilt here already has disc_number,
    // so the next step passes it by. A script that fails midway leaves its transaction open; the
    // ROLLBACK brings the old table and its ids back.
    if (HasColumn(database_, "tags") && !database_.Exec(WithColumns(kMoveOldTable).c_str()).ok) {
        database_.Exec("ROLLBACK");
        return false;
    }
    // The test for "path" tells an older table from a new database with no table yet, where ALTER
    // TABLE would fail.
    if (HasColumn(database_, "path") && !HasColumn(database_, "disc_number") && !database_.Exec(kAddDiscColumns).ok) {
        database_.Exec("ROLLBACK");
        return false;
    }
    const std::string select = std::string("SELECT ") + kSelected + ", path FROM local_tracks ";
    // The table must exist before the statements are prepared, because SQLite resolves names at
    // that point. The upsert updates a known path's row in place and so keeps its id, where INSERT
    // OR REPLACE would give a new one; RETURNING yields the id in both cases.
    return database_.Exec(WithColumns("CREATE TABLE IF NOT EXISTS local_tracks (%COLUMNS%)").c_str()).ok &&
           lookup_.Prepare(database_, select + "WHERE path = :path").ok &&
           lookupFolder_.Prepare(database_, select + "WHERE path >= :from AND path < :to").ok &&
           remember_
               .Prepare(database_,
                        "INSERT INTO local_tracks (path, size, modified, title, artist, album, genre, track_number, "
                        "year, duration_ms, has_artwork, album_artist, disc_number) VALUES (:path, :size, :modified, "
                        ":title, :artist, :album, :genre, :track, :year, :duration, :artwork, :album_artist, :disc) "
                        "ON CONFLICT(path) DO UPDATE SET size = excluded.size, modified = excluded.modified, "
                        "title = excluded.title, artist = excluded.artist, album = excluded.album, "
                        "genre = excluded.genre, track_number = excluded.track_number, year = excluded.year, "
                        "duration_ms = excluded.duration_ms, has_artwork = excluded.has_artwork, "
                        "album_artist = excluded.album_artist, disc_number = excluded.disc_number RETURNING id")
               .ok &&
           pathFor_.Prepare(database_, "SELECT path FROM local_tracks WHERE id = :id").ok;
}

LocalTrackStore::Known LocalTrackStore::KnownFromRow(const sqlite::Statement& row, int first) const {
    Known known;
    known.id = row.ColumnInt64(first);
    known.stamp = {static_cast<uint64_t>(row.ColumnInt64(first + 1)), row.ColumnInt64(first + 2)};
    TrackTags& tags = known.tags;
    tags.title = row.ColumnText(first + 3);
    tags.artist = row.ColumnText(first + 4);
    tags.album = row.ColumnText(first + 5);
    tags.genre = row.ColumnText(first + 6);
    tags.trackNumber = static_cast<int>(row.ColumnInt64(first + 7));
    tags.year = static_cast<int>(row.ColumnInt64(first + 8));
    // Stored as whole milliseconds: 215500 becomes 215.5 seconds.
    tags.durationSeconds = static_cast<double>(row.ColumnInt64(first + 9)) / 1000.0;
    tags.hasArtwork = row.ColumnInt64(first + 10) != 0;
    tags.albumArtist = row.ColumnText(first + 11);
    tags.discNumber = static_cast<int>(row.ColumnInt64(first + 12));
    return known;
}

std::optional<LocalTrackStore::Known> LocalTrackStore::Lookup(const std::string& path) {
    std::lock_guard guard(lock_);
    if (!lookup_.IsPrepared()) return std::nullopt;
    lookup_.Reset();
    std::optional<Known> known;
    if (lookup_.BindText(":path", path).ok && lookup_.Next() == sqlite::Statement::Step::Row)
        known = KnownFromRow(lookup_, 0);
    // Ends the read; a statement left standing on a row would keep its read transaction open.
    lookup_.Reset();
    return known;
}

// The result has one entry for each path, empty where nothing is stored. Paths must be distinct,
// since the map keeps only the first index of a repeated one.
LocalTrackStore::Snapshot LocalTrackStore::LookupAll(const std::string& folder, const std::vector<std::string>& paths) {
    Snapshot snapshot;
    std::vector<std::optional<Known>>& found = snapshot.known;
    found.resize(paths.size());
    std::unordered_map<std::string_view, size_t> wanted;
    wanted.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) wanted.emplace(paths[i], i);

    std::lock_guard guard(lock_);
    // Taken under the same lock as the rows, so no Remember can fall between the two.
    snapshot.version = version_;
    if (paths.empty() || !lookupFolder_.IsPrepared()) return snapshot;
    // Makes the range query and the single lookups see one state of the database, even if another
    // connection writes meanwhile.
    const Transaction reading(database_, "BEGIN DEFERRED");
    const std::string from = WithTrailingSlash(folder);
    lookupFolder_.Reset();
    if (lookupFolder_.BindText(":from", from).ok && lookupFolder_.BindText(":to", PastFolder(from)).ok) {
        while (lookupFolder_.Next() == sqlite::Statement::Step::Row) {
            // The range also returns rows of files that were not asked for, such as ones deleted
            // since; they are passed over.
            const auto at = wanted.find(lookupFolder_.ColumnText(kPathColumn));
            if (at != wanted.end()) found[at->second] = KnownFromRow(lookupFolder_, 0);
        }
    }
    lookupFolder_.Reset();
    for (size_t i = 0; i < paths.size(); ++i) {
        // A path under the folder that is still empty has no row, so only paths elsewhere are
        // worth a query of their own.
        if (found[i] || paths[i].rfind(from, 0) == 0) continue;
        lookup_.Reset();
        if (lookup_.BindText(":path", paths[i]).ok && lookup_.Next() == sqlite::Statement::Step::Row)
            found[i] = KnownFromRow(lookup_, 0);
        lookup_.Reset();
    }
    return snapshot;
}

// The caller holds lock_ and has moved version_; locking again here would deadlock, as std::mutex
// is not recursive.
int64_t LocalTrackStore::RememberOne(const Fresh& file) {
    if (!remember_.IsPrepared()) return 0;
    remember_.Reset();
    const TrackTags& tags = file.tags;
    const bool bound = remember_.BindText(":path", file.path).ok &&
                       remember_.BindInt64(":size", static_cast<int64_t>(file.stamp.size)).ok &&
                       remember_.BindInt64(":modified", file.stamp.modifiedNanoseconds).ok &&
                       remember_.BindText(":title", tags.title).ok && remember_.BindText(":artist", tags.artist).ok &&
                       remember_.BindText(":album", tags.album).ok && remember_.BindText(":genre", tags.genre).ok &&
                       remember_.BindInt64(":track", tags.trackNumber).ok && remember_.BindInt64(":year", tags.year).ok &&
                       remember_.BindInt64(":duration", std::llround(tags.durationSeconds * 1000)).ok &&
                       remember_.BindInt64(":artwork", tags.hasArtwork ? 1 : 0).ok &&
                       remember_.BindText(":album_artist", tags.albumArtist).ok &&
                       remember_.BindInt64(":disc", tags.discNumber).ok;
    int64_t id = 0;
    if (bound && remember_.Next() == sqlite::Statement::Step::Row) id = remember_.ColumnInt64(0);
    // Finishes the upsert, which outside a transaction is also what commits it.
    remember_.Reset();
    return id;
}

int64_t LocalTrackStore::Remember(const std::string& path, const FileStamp& stamp, const TrackTags& tags) {
    std::lock_guard guard(lock_);
    // Moved even if the write then fails: that costs a rebuild, whereas a missed move would leave
    // an outdated answer in use.
    ++version_;
    return RememberOne({path, stamp, tags});
}

std::vector<int64_t> LocalTrackStore::RememberAll(const std::vector<Fresh>& files) {
    std::vector<int64_t> ids;
    ids.reserve(files.size());
    std::lock_guard guard(lock_);
    ++version_;
    // IMMEDIATE takes the write lock at the start, and one commit serves all the files. Declared
    // after the guard, it is destroyed first, so the commit happens while the mutex is still held.
    const Transaction writing(database_, "BEGIN IMMEDIATE");
    // A file that cannot be stored adds a 0, which keeps the ids in step with the files.
    for (const Fresh& file : files) ids.push_back(RememberOne(file));
    return ids;
}

uint64_t LocalTrackStore::Version() {
    std::lock_guard guard(lock_);
    return version_;
}

std::optional<std::string> LocalTrackStore::PathFor(std::string_view id) {
    const std::optional<int64_t> number = IdNumber(TrimView(id));
    std::lock_guard guard(lock_);
    if (!number || !pathFor_.IsPrepared()) return std::nullopt;
    pathFor_.Reset();
    std::optional<std::string> path;
    // The text is copied before the Reset, after which the column's memory is no longer valid.
    if (pathFor_.BindInt64(":id", *number).ok && pathFor_.Next() == sqlite::Statement::Step::Row)
        path = std::string(pathFor_.ColumnText(0));
    pathFor_.Reset();
    return path;
}

}  // namespace media
