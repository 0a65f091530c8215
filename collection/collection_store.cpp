/*
 * Keeps a music collection in SQLite: one row per track, plus album, artist, genre and year rows
 * worked out from the tracks. Open() checks the layout, makes the tables and prepares the
 * statements that the other methods reuse. Writes run inside a Batch, one transaction that notes
 * the albums and genres its tracks leave or join. Commit() first makes those albums again from the
 * tracks, then the artists and years from the albums and the genres from the tracks. A batch that
 * starts on empty tables skips the bookkeeping and builds every group once, with the indexes
 * dropped meanwhile.
 */
#include "collection/collection_store.h"

#include "collection/collection_names.h"
#include "common/time_format.h"
#include "lib/json/json_writer.h"

#include <ctime>
#include <map>
#include <string_view>

namespace collection {

namespace {

// Raised whenever the tables or what goes into them change shape: an index
// of another layout is dropped and built again from its sources.
constexpr std::string_view kLayout = "3";

// The state database's own settings (write-ahead log, no sync at every commit),
// with a small page cache: a first build of a large catalogue writes some pages
// out and reads them back (about a fifth slower, on its own thread), but the
// engine's first start stays within what the catalogue import itself takes.
constexpr const char* kTuning =
    "PRAGMA busy_timeout=5000; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-2000;";

// collection_state goes with the rows, so every saved value reads back empty after a drop and no
// mark or source note can outlive the tracks it spoke of.
constexpr const char* kDropTables =
    "DROP TABLE IF EXISTS collection_tracks; DROP TABLE IF EXISTS collection_albums;"
    "DROP TABLE IF EXISTS collection_artists; DROP TABLE IF EXISTS collection_genres;"
    "DROP TABLE IF EXISTS collection_years; DROP TABLE IF EXISTS collection_state;"
    "DROP TABLE IF EXISTS collection_objects;";

// collection_added and collection_plays outlive a rebuild: an album keeps the
// time it first came, a track its plays.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS collection_state (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_tracks ("
    " source INTEGER NOT NULL, track_key TEXT NOT NULL, origin TEXT NOT NULL, fingerprint INTEGER NOT NULL,"
    " album_id TEXT NOT NULL, artist_id TEXT NOT NULL, title TEXT NOT NULL, title_fold TEXT NOT NULL,"
    " artist TEXT NOT NULL, artist_fold TEXT NOT NULL, album TEXT NOT NULL, album_artist TEXT NOT NULL,"
    " genre TEXT NOT NULL, genre_fold TEXT NOT NULL, year INTEGER NOT NULL, disc INTEGER NOT NULL,"
    " track_number INTEGER NOT NULL, duration_ms INTEGER NOT NULL, artwork TEXT NOT NULL,"
    " PRIMARY KEY (source, track_key));"
    // The objects the player plays, apart from the facts above: the groups are
    // made by reading the facts alone, a fraction of the bytes.
    "CREATE TABLE IF NOT EXISTS collection_objects ("
    " source INTEGER NOT NULL, track_key TEXT NOT NULL, object TEXT NOT NULL, PRIMARY KEY (source, track_key));"
    "CREATE TABLE IF NOT EXISTS collection_albums ("
    " id TEXT PRIMARY KEY, title TEXT NOT NULL, title_fold TEXT NOT NULL, artist TEXT NOT NULL,"
    " artist_fold TEXT NOT NULL, artist_id TEXT NOT NULL, year INTEGER NOT NULL, genre TEXT NOT NULL,"
    " track_count INTEGER NOT NULL, duration_ms INTEGER NOT NULL, play_count INTEGER NOT NULL,"
    " cover TEXT NOT NULL, added TEXT NOT NULL, shuffle INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_artists ("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, name_fold TEXT NOT NULL, album_count INTEGER NOT NULL,"
    " track_count INTEGER NOT NULL, cover TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_genres ("
    " fold TEXT PRIMARY KEY, name TEXT NOT NULL, album_count INTEGER NOT NULL, track_count INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_years ("
    " year INTEGER PRIMARY KEY, album_count INTEGER NOT NULL, track_count INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_added (album_id TEXT PRIMARY KEY, added TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_plays (track_key TEXT PRIMARY KEY, count INTEGER NOT NULL);";

// The secondary indexes: made after the rows on a first build (a sort each,
// rather than a tree grown one row at a time), those of the tracks before the
// albums are made from them, those of the albums after.
constexpr const char* kCreateTrackIndexes =
    "CREATE INDEX IF NOT EXISTS collection_tracks_album ON collection_tracks (album_id);"
    "CREATE INDEX IF NOT EXISTS collection_tracks_genre ON collection_tracks (genre_fold, album_id, genre);"
    "CREATE INDEX IF NOT EXISTS collection_tracks_key ON collection_tracks (track_key);"
    // A search walks this in its order and tests the names here, reading a
    // track's row only for the page it shows.
    "CREATE INDEX IF NOT EXISTS collection_tracks_title ON collection_tracks (title_fold, source, track_key, artist_fold);"
    // What a save compares against, read from the index alone.
    "CREATE INDEX IF NOT EXISTS collection_tracks_prints ON collection_tracks (source, origin, track_key, fingerprint);";

// The sort indexes end in id, so rows that agree in the other columns still have one fixed order.
// The one on artist_id serves the lookup of an artist's albums when its counts are made again.
constexpr const char* kCreateGroupIndexes =
    "CREATE INDEX IF NOT EXISTS collection_albums_title ON collection_albums (title_fold, artist_fold, id);"
    "CREATE INDEX IF NOT EXISTS collection_albums_artist ON collection_albums (artist_fold, year, title_fold, id);"
    "CREATE INDEX IF NOT EXISTS collection_albums_year ON collection_albums (year DESC, title_fold, id);"
    "CREATE INDEX IF NOT EXISTS collection_albums_added ON collection_albums (added DESC, title_fold, id);"
    "CREATE INDEX IF NOT EXISTS collection_albums_played ON collection_albums (play_count DESC, title_fold, id);"
    "CREATE INDEX IF NOT EXISTS collection_albums_of ON collection_albums (artist_id);"
    "CREATE INDEX IF NOT EXISTS collection_artists_name ON collection_artists (name_fold, id);";

// Has to name every index the two lists above create: one left out would be grown row by row
// through the whole first fill.
constexpr const char* kDropIndexes =
    "DROP INDEX IF EXISTS collection_tracks_album; DROP INDEX IF EXISTS collection_tracks_genre;"
    "DROP INDEX IF EXISTS collection_tracks_key; DROP INDEX IF EXISTS collection_tracks_prints;"
    "DROP INDEX IF EXISTS collection_tracks_title;"
    "DROP INDEX IF EXISTS collection_albums_title; DROP INDEX IF EXISTS collection_albums_artist;"
    "DROP INDEX IF EXISTS collection_albums_year; DROP INDEX IF EXISTS collection_albums_added;"
    "DROP INDEX IF EXISTS collection_albums_played; DROP INDEX IF EXISTS collection_albums_of;"
    "DROP INDEX IF EXISTS collection_artists_name;";

// The touched keys travel as one JSON text in :ids, so a statement has a single parameter however
// many keys there are, and SQLite's limit on bound variables never matters.
constexpr std::string_view kInIds = " IN (SELECT value FROM json_each(:ids))";

// Builds the array that json_each() reads: the years 1999 and 2004 give [1999,2004], an empty set
// gives [], which matches no row.
template <class Set>
std::string JsonList(const Set& values) {
    std::string text = "[";
    for (const auto& value : values) {
        // A text longer than the opening bracket already holds a value, so a comma is due.
        if (text.size() > 1) text.push_back(',');
        // Strings need JSON escaping, or a quote inside a genre would end its value early; numbers
        // stay bare so that they compare as integers with the year column.
        if constexpr (std::is_same_v<typename Set::value_type, std::string>) AppendJsonString(text, value);
        else text += std::to_string(value);
    }
    text.push_back(']');
    return text;
}

// Steps the statement once, which completes a DELETE or an INSERT; a query that returns rows would
// stop at its first. The text must hold a single statement that uses :ids.
Status Run(sqlite::Database& database, std::string_view sql, const std::string& ids) {
    sqlite::Statement statement;
    if (Status prepared = statement.Prepare(database, sql); !prepared.ok) return prepared;
    if (Status bound = statement.BindText(":ids", ids); !bound.ok) return bound;
    if (statement.Next() == sqlite::Statement::Step::Error) return Status::Failure(statement.LastError());
    return Status::Success();
}

// What an album is made of, gathered from its tracks in their order.
struct AlbumTally {
    // Among several spellings, the one that sorts first is kept here.
    std::string title, artist, artistId;
    // Year to number of tracks, with tracks of no known year counted under their stored value.
    std::map<int64_t, int> years;
    std::map<std::string, std::pair<int, std::string>> genres;  // fold -> count, name
    int64_t tracks = 0, durationMs = 0, plays = 0;
    bool hasCover = false;

    // The comparison is strict and the map runs upwards, so a tie goes to the smallest key: five
    // tracks of 1999 and five of 2004 give 1999. An empty map gives its end, which the caller must
    // not read.
    template <class Map>
    static auto MostCommon(const Map& counts) {
        auto best = counts.begin();
        for (auto at = counts.begin(); at != counts.end(); ++at)
            if (at->second > best->second) best = at;
        return best;
    }
    // Years below 1 count as unknown and have no vote: eight tracks of year 0, three of 1999 and
    // two of 2004 give 1999. Only an album with no known year gets 0.
    int64_t Year() const {
        std::map<int64_t, int> known(years.lower_bound(1), years.end());
        return known.empty() ? 0 : MostCommon(known)->first;
    }
    // The placeholder genre loses to any real one, whatever the counts: nine unknown tracks and
    // one of Jazz make a Jazz album. It is removed only when another genre is present, so an album
    // of unknown tracks keeps it. The result is the spelling for display, not the fold.
    std::string Genre() const {
        std::map<std::string, std::pair<int, std::string>> known = genres;
        if (known.size() > 1) known.erase(FoldName(kUnknownGenre));
        auto best = known.begin();
        for (auto at = known.begin(); at != known.end(); ++at)
            if (at->second.first > best->second.first) best = at;
        return best == known.end() ? std::string(kUnknownGenre) : best->second.second;
    }
};

}  // namespace

// The order matters: the state table must exist before the layout can be read, and the layout must
// be judged before CreateTables(), whose IF NOT EXISTS would keep tables of an old shape.
Status CollectionStore::Open(const std::string& databasePath) {
    if (Status opened = database_.Open(databasePath); !opened.ok) return opened;
    database_.Exec(kTuning);
    if (Status made = database_.Exec("CREATE TABLE IF NOT EXISTS collection_state (name TEXT PRIMARY KEY, value TEXT NOT NULL);");
        !made.ok)
        return made;
    if (Status prepared = stateValue_.Prepare(database_, "SELECT value FROM collection_state WHERE name = :name"); !prepared.ok)
        return prepared;
    // A new database has no layout row and reads as empty, so it takes this path too; the drops
    // then find nothing.
    if (StateValue("layout") != kLayout) {
        // This statement reads a table that is about to be dropped; Prepare() makes it again on
        // the new one.
        stateValue_.Finalize();
        if (Status dropped = database_.Exec(kDropTables); !dropped.ok) return dropped;
    }
    if (Status created = CreateTables(); !created.ok) return created;
    if (Status prepared = Prepare(); !prepared.ok) return prepared;
    // Written last, so that after a rebuild that failed on the way the layout is still missing or
    // old, and the next Open() starts it again.
    SetStateValue("layout", std::string(kLayout));
    return Status::Success();
}

// Adds only what is missing, so it serves a new database, a dropped one and a complete one alike.
Status CollectionStore::CreateTables() {
    if (Status created = database_.Exec(kCreateTables); !created.ok) return created;
    if (Status indexed = database_.Exec(kCreateTrackIndexes); !indexed.ok) return indexed;
    if (Status indexed = database_.Exec(kCreateGroupIndexes); !indexed.ok) return indexed;
    sqlite::Statement any;
    if (Status prepared = any.Prepare(database_, "SELECT 1 FROM collection_tracks LIMIT 1"); !prepared.ok) return prepared;
    // Only a query that ended without a row proves the tables empty. A failed step leaves this
    // false, and batches then take the path that works whatever the tables hold.
    empty_ = any.Next() == sqlite::Statement::Step::Done;
    return Status::Success();
}

// Has to follow CreateTables(), because SQLite looks up tables and columns when a statement is
// prepared.
Status CollectionStore::Prepare() {
    const std::pair<sqlite::Statement*, std::string_view> statements[] = {
        {&stateValue_, "SELECT value FROM collection_state WHERE name = :name"},
        {&setStateValue_, "INSERT OR REPLACE INTO collection_state (name, value) VALUES (:name, :value)"},
        {&fingerprints_, "SELECT track_key, fingerprint FROM collection_tracks WHERE source = :source"},
        {&fingerprintsUnder_,
         "SELECT track_key, fingerprint FROM collection_tracks WHERE source = :source AND origin = :origin"},
        {&groupsOf_, "SELECT album_id, genre_fold FROM collection_tracks WHERE source = :source AND track_key = :key"},
        {&put_,
         "INSERT OR REPLACE INTO collection_tracks (source, track_key, origin, fingerprint, album_id, artist_id, title,"
         " title_fold, artist, artist_fold, album, album_artist, genre, genre_fold, year, disc, track_number,"
         " duration_ms, artwork) VALUES (:source, :key, :origin, :fingerprint, :album_id, :artist_id, :title,"
         " :title_fold, :artist, :artist_fold, :album, :album_artist, :genre, :genre_fold, :year, :disc, :track,"
         " :duration, :artwork)"},
        {&putObject_,
         "INSERT OR REPLACE INTO collection_objects (source, track_key, object) VALUES (:source, :key, :object)"},
        {&remove_, "DELETE FROM collection_tracks WHERE source = :source AND track_key = :key"},
        {&removeObject_, "DELETE FROM collection_objects WHERE source = :source AND track_key = :key"},
        {&addPlay_,
         "INSERT INTO collection_plays (track_key, count) VALUES (:key, 1)"
         " ON CONFLICT(track_key) DO UPDATE SET count = count + 1"},
        {&albumOfKey_, "SELECT album_id FROM collection_tracks WHERE track_key = :key"},
    };
    for (const auto& [statement, sql] : statements)
        if (Status prepared = statement->Prepare(database_, sql); !prepared.ok) return prepared;
    return Status::Success();
}

// Gives an empty text both for a name never saved and for a failed read, so callers can't tell the
// two apart. The text is copied before the reset, which ends the life of the column's bytes and
// also closes the read.
std::string CollectionStore::StateValue(const std::string& name) {
    stateValue_.Reset();
    std::string value;
    if (stateValue_.BindText(":name", name).ok && stateValue_.Next() == sqlite::Statement::Step::Row)
        value = stateValue_.ColumnText(0);
    stateValue_.Reset();
    return value;
}

// Runs in whatever transaction is open on this connection: a value set during a batch is kept or
// rolled back together with the batch's tracks.
void CollectionStore::SetStateValue(const std::string& name, const std::string& value) {
    setStateValue_.Reset();
    if (setStateValue_.BindText(":name", name).ok && setStateValue_.BindText(":value", value).ok) setStateValue_.Next();
    setStateValue_.Reset();
}

// `origin` narrows the result for local tracks only; for another source it is ignored and all its
// tracks come back.
CollectionStore::StoredTracks CollectionStore::Fingerprints(Source source, const std::string& origin) {
    sqlite::Statement& query = source == Source::Local ? fingerprintsUnder_ : fingerprints_;
    StoredTracks stored;
    query.Reset();
    bool bound = query.BindInt64(":source", static_cast<int>(source)).ok;
    if (source == Source::Local) bound = bound && query.BindText(":origin", origin).ok;
    // SQLite integers are signed, so a fingerprint is stored bit for bit and cast back here: the
    // largest unsigned value is held as -1 and returns unchanged.
    while (bound && query.Next() == sqlite::Statement::Step::Row)
        stored.emplace(std::string(query.ColumnText(0)), Stored{static_cast<uint64_t>(query.ColumnInt64(1))});
    query.Reset();
    return stored;
}

namespace {

// The state row that ties the prints kept in memory to the tables they were taken from.
constexpr char kCatalogPrintsMark[] = "catalogPrintsMark";

}  // namespace

// Hands the kept prints over once: the exchange clears the mark first, so a second call without
// KeepCatalogPrints() in between reads the tables rather than an emptied object.
StoredPrints CollectionStore::TakeCatalogPrints() {
    std::string mark = std::exchange(catalogPrintsMark_, std::string());
    if (!mark.empty() && StateValue(kCatalogPrintsMark) == mark) return std::move(catalogPrints_);
    // Frees prints that no longer match before reading the new ones, so a large catalogue isn't
    // held twice.
    catalogPrints_ = StoredPrints();
    StoredPrints prints;
    fingerprints_.Reset();
    if (fingerprints_.BindInt64(":source", static_cast<int>(Source::Catalog)).ok)
        while (fingerprints_.Next() == sqlite::Statement::Step::Row)
            prints.Add(fingerprints_.ColumnText(0), static_cast<uint64_t>(fingerprints_.ColumnInt64(1)));
    fingerprints_.Reset();
    prints.Index();
    return prints;
}

std::string CollectionStore::MarkCatalogPrints() {
    // Never used twice (a counter, with the time and this store's address across
    // runs), so tables restored from a copy never carry the mark of the prints kept now.
    const std::string mark = std::to_string(std::time(nullptr)) + "-" + std::to_string(++marks_) + "-" +
                             std::to_string(reinterpret_cast<uintptr_t>(this));
    // Part of the open batch: a rollback brings the former mark back, and the new one then matches
    // nothing. That is why the prints are handed to KeepCatalogPrints() only after the commit.
    SetStateValue(kCatalogPrintsMark, mark);
    return mark;
}

// Nothing is compared here; TakeCatalogPrints() checks the mark against the tables when the prints
// are wanted.
void CollectionStore::KeepCatalogPrints(StoredPrints prints, std::string mark) {
    catalogPrints_ = std::move(prints);
    catalogPrintsMark_ = std::move(mark);
}

// The first play of a key inserts 1 and each later one adds 1, so a key listed twice counts twice.
// Counts go by key alone, shared by every source that has it. The albums' totals move only when a
// batch also passes these keys to TouchAlbumsOf() and commits.
void CollectionStore::AddPlays(const std::vector<std::string>& trackKeys) {
    for (const std::string& key : trackKeys) {
        addPlay_.Reset();
        if (addPlay_.BindText(":key", key).ok) addPlay_.Next();
    }
    addPlay_.Reset();
}

CollectionStore::Batch::Batch(CollectionStore& store) : store_(store) {
    // IMMEDIATE takes the write lock now, so a wait for another writer happens here and not midway
    // through the batch. A failure shows in Commit(). SQLite doesn't nest transactions, so a store
    // can have one open batch at a time.
    open_ = store_.database_.Exec("BEGIN IMMEDIATE").ok;
    // The first batch into empty tables fills them whole: indexes and groups are made afterwards.
    everything_ = open_ && store_.empty_ && store_.database_.Exec(kDropIndexes).ok;
}

// The rollback also undoes state values and plays written while the batch was open, and brings
// back the indexes dropped for a first fill.
CollectionStore::Batch::~Batch() {
    if (open_) store_.database_.Exec("ROLLBACK");
}

// Notes the album and genre a track has now, so it must run before its row is replaced or deleted.
// When a track moves from one album to another, this is what gets the old album counted again;
// Put() adds the new one. Artists and years are left to RecomputeAlbums(), which reads them from
// the album rows.
void CollectionStore::Batch::TouchTrackGroups(Source source, const std::string& key) {
    sqlite::Statement& query = store_.groupsOf_;
    query.Reset();
    if (query.BindInt64(":source", static_cast<int>(source)).ok && query.BindText(":key", key).ok &&
        query.Next() == sqlite::Statement::Step::Row) {
        albums_.emplace(query.ColumnText(0));
        genres_.emplace(query.ColumnText(1));
    }
    query.Reset();
}

// Passing `known` as false for a track that is in the table would leave its former album and genre
// with counts that still include it.
void CollectionStore::Batch::Put(const TrackFacts& track, bool known) {
    if (known) TouchTrackGroups(track.source, track.key);
    // A name that tidies to nothing gets its placeholder, so every track falls into some album and
    // genre. The title has no placeholder and may be stored empty.
    const auto named = [](std::string_view name, std::string_view unknown) {
        std::string tidy = TidyName(name);
        return tidy.empty() ? std::string(unknown) : tidy;
    };
    const std::string albumArtist = FiledAlbumArtist(track);
    const std::string albumArtistFold = FoldName(albumArtist);
    const std::string album = named(track.album, kUnknownAlbum);
    const std::string genre = named(track.genre, kUnknownGenre);
    const std::string artist = named(track.artist, kUnknownArtist);
    const std::string title = TidyName(track.title);
    // Made from the folded names, so spellings that fold alike share one album.
    const std::string albumId = AlbumId(albumArtistFold, FoldName(album));
    const std::string genreFold = FoldName(genre);
    if (!everything_) {  // a batch that fills the tables whole makes every group anyway
        albums_.insert(albumId);
        genres_.insert(genreFold);
    }

    sqlite::Statement& put = store_.put_;
    put.Reset();
    put.BindInt64(":source", static_cast<int>(track.source));
    put.BindText(":key", track.key);
    put.BindText(":origin", track.origin);
    put.BindInt64(":fingerprint", static_cast<int64_t>(track.fingerprint));
    put.BindText(":album_id", albumId);
    put.BindText(":artist_id", ArtistId(albumArtistFold));
    put.BindText(":title", title);
    put.BindText(":title_fold", FoldName(title));
    put.BindText(":artist", artist);
    put.BindText(":artist_fold", FoldName(artist));
    put.BindText(":album", album);
    put.BindText(":album_artist", albumArtist);
    put.BindText(":genre", genre);
    put.BindText(":genre_fold", genreFold);
    put.BindInt64(":year", track.year);
    // A missing disc number counts as the first disc, so 0 is stored as 1.
    put.BindInt64(":disc", track.disc > 0 ? track.disc : 1);
    put.BindInt64(":track", track.trackNumber);
    put.BindInt64(":duration", track.durationMs);
    put.BindText(":artwork", track.artwork);
    put.Next();
    put.Reset();
    // The player's object goes under the same source and key in the same transaction, so the two
    // tables keep matching rows.
    sqlite::Statement& object = store_.putObject_;
    object.Reset();
    object.BindInt64(":source", static_cast<int>(track.source));
    object.BindText(":key", track.key);
    object.BindText(":object", track.object);
    object.Next();
    object.Reset();
}

// The groups are noted first, since nothing tells them once the row is gone. A key that isn't
// there touches and deletes nothing. Its play count stays, ready for the track's return.
void CollectionStore::Batch::Remove(Source source, const std::string& key) {
    TouchTrackGroups(source, key);
    for (sqlite::Statement* remove : {&store_.remove_, &store_.removeObject_}) {
        remove->Reset();
        if (remove->BindInt64(":source", static_cast<int>(source)).ok && remove->BindText(":key", key).ok) remove->Next();
        remove->Reset();
    }
}

// One key can exist in several sources, each with its own album, hence the loop over rows. Genres
// aren't touched, as their table holds no plays.
void CollectionStore::Batch::TouchAlbumsOf(const std::vector<std::string>& trackKeys) {
    sqlite::Statement& query = store_.albumOfKey_;
    for (const std::string& key : trackKeys) {
        query.Reset();
        if (!query.BindText(":key", key).ok) continue;
        while (query.Next() == sqlite::Statement::Step::Row) albums_.emplace(query.ColumnText(0));
    }
    query.Reset();
}

// Each step feeds the next: the index on album_id serves the ordered read of the tracks,
// RecomputeAlbums() fills `artists` and `years`, and RecomputeGroups() reads the finished album
// rows.
Status CollectionStore::Batch::Commit() {
    if (!open_) return Status::Failure("The collection index could not be written.");
    std::set<std::string> artists;
    std::set<int64_t> years;
    Status status = everything_ ? store_.database_.Exec(kCreateTrackIndexes) : Status::Success();
    if (status.ok) status = store_.RecomputeAlbums(everything_ ? nullptr : &albums_, artists, years);
    if (status.ok && everything_) status = store_.database_.Exec(kCreateGroupIndexes);
    if (status.ok) status = store_.RecomputeGroups(everything_, artists, genres_, years);
    if (status.ok) status = store_.database_.Exec("COMMIT");
    // `open_` is still true here, so the destructor rolls the failed batch back.
    if (!status.ok) return status;
    open_ = false;
    // Changed only after the commit: a first fill that failed leaves the tables empty, and the
    // next batch can again fill them whole.
    if (everything_) store_.empty_ = false;
    ++store_.generation_;
    return status;
}

// Deletes the chosen albums and tallies them again from their tracks; an album with no tracks left
// is simply not inserted again. It also reports the artists and years involved, old and new, for
// RecomputeGroups().
Status CollectionStore::RecomputeAlbums(const std::set<std::string>* albums, std::set<std::string>& artists,
                                        std::set<int64_t>& years) {
    // An empty set means no album, while null means all of them.
    if (albums && albums->empty()) return Status::Success();
    const std::string ids = albums ? JsonList(*albums) : std::string();
    const std::string among = albums ? " WHERE id" + std::string(kInIds) : std::string();
    // Without a set the text has no :ids to bind, so it runs as plain SQL.
    const auto run = [&](const std::string& sql) { return albums ? Run(database_, sql, ids) : database_.Exec(sql.c_str()); };
    // The old rows are read before they go: when an album moves from 1999 to 2001, both years need
    // new counts, and only the old row still knows 1999.
    if (albums) {
        sqlite::Statement before;
        Status status = before.Prepare(database_, "SELECT artist_id, year FROM collection_albums" + among);
        if (status.ok) status = before.BindText(":ids", ids);
        while (status.ok && before.Next() == sqlite::Statement::Step::Row) {
            artists.emplace(before.ColumnText(0));
            years.insert(before.ColumnInt64(1));
        }
        if (!status.ok) return status;
    }
    if (Status removed = run("DELETE FROM collection_albums" + among); !removed.ok) return removed;

    // Only the tracks' album matters to the order: every tally below is the same in any order.
    sqlite::Statement tracks;
    // The order brings an album's tracks together, so one tally at a time is enough. The left join
    // keeps tracks never played, with a count of 0, and can't double a track because
    // collection_plays has one row per key.
    Status status = tracks.Prepare(
        database_,
        "SELECT t.album_id, t.album, t.album_artist, t.artist_id, t.year, t.genre, t.genre_fold,"
        " t.duration_ms, t.artwork != '', COALESCE(p.count, 0) FROM collection_tracks t"
        " LEFT JOIN collection_plays p ON p.track_key = t.track_key" +
            (albums ? " WHERE t.album_id" + std::string(kInIds) : std::string()) + " ORDER BY t.album_id");
    if (status.ok && albums) status = tracks.BindText(":ids", ids);
    // An album seen before gets its time from collection_added; `now` is used only for a new one.
    sqlite::Statement insert;
    if (status.ok)
        status = insert.Prepare(
            database_,
            "INSERT INTO collection_albums (id, title, title_fold, artist, artist_fold, artist_id, year, genre,"
            " track_count, duration_ms, play_count, cover, added, shuffle) VALUES (:id, :title, :title_fold, :artist,"
            " :artist_fold, :artist_id, :year, :genre, :tracks, :duration, :plays, :cover,"
            " COALESCE((SELECT added FROM collection_added WHERE album_id = :id), :now), :shuffle)");
    if (!status.ok) return status;

    // Taken once, so all albums new in this batch share one time and sort by title among
    // themselves.
    const std::string now = UtcNowIso8601();
    const auto store = [&](const std::string& id, const AlbumTally& album) {
        insert.Reset();
        insert.BindText(":id", id);
        insert.BindText(":title", album.title);
        insert.BindText(":title_fold", FoldName(album.title));
        insert.BindText(":artist", album.artist);
        insert.BindText(":artist_fold", FoldName(album.artist));
        insert.BindText(":artist_id", album.artistId);
        const int64_t year = album.Year();
        insert.BindInt64(":year", year);
        insert.BindText(":genre", album.Genre());
        insert.BindInt64(":tracks", album.tracks);
        insert.BindInt64(":duration", album.durationMs);
        insert.BindInt64(":plays", album.plays);
        // The link is built from the album's id alone; an empty text says that none of its tracks
        // has artwork.
        insert.BindText(":cover", album.hasCover ? "/api/collection/cover/" + id : std::string());
        insert.BindText(":now", now);
        // A fixed number per album, so the shuffled order is the same after every rebuild. The
        // shift clears the top two bits, which keeps a 64-bit hash from turning negative in the
        // signed column.
        insert.BindInt64(":shuffle", static_cast<int64_t>(StableHash(id) >> 2));
        const bool stored = insert.Next() == sqlite::Statement::Step::Done;
        insert.Reset();
        // Joins the values read from the old rows, so a newly met artist or year is counted too.
        artists.insert(album.artistId);
        years.insert(year);
        return stored;
    };

    std::string current;
    AlbumTally album;
    while (tracks.Next() == sqlite::Statement::Step::Row) {
        const std::string_view id = tracks.ColumnText(0);
        // A new id closes the album before it. `id` points into the current row, which stays valid
        // through store() since that steps a different statement.
        if (id != current) {
            if (!current.empty() && !store(current, album)) return Status::Failure(insert.LastError());
            current = id;
            album = AlbumTally{};
            album.title = tracks.ColumnText(1);
            album.artist = tracks.ColumnText(2);
            album.artistId = tracks.ColumnText(3);
        }
        // One spelling for every read: the first in sorted order.
        if (tracks.ColumnText(1) < album.title) album.title = tracks.ColumnText(1);
        if (tracks.ColumnText(2) < album.artist) album.artist = tracks.ColumnText(2);
        ++album.years[tracks.ColumnInt64(4)];
        auto& genre = album.genres[std::string(tracks.ColumnText(6))];
        // The first track sets the name whatever it is, because the empty start value would sort
        // before any real one. After that the lowest spelling wins: if Rock and ROCK share a fold,
        // ROCK is kept.
        if (genre.first++ == 0 || tracks.ColumnText(5) < genre.second) genre.second = tracks.ColumnText(5);
        ++album.tracks;
        album.durationMs += tracks.ColumnInt64(7);
        album.hasCover = album.hasCover || tracks.ColumnInt64(8) != 0;
        album.plays += tracks.ColumnInt64(9);
    }
    // No further id follows the last album to close it, so it is stored here; with no tracks at
    // all `current` is still empty.
    if (!current.empty() && !store(current, album)) return Status::Failure(insert.LastError());
    // IGNORE leaves the time of a known album alone. Rows of albums that have gone are not
    // removed, so one that returns keeps its first time.
    return run("INSERT OR IGNORE INTO collection_added (album_id, added) SELECT id, added FROM collection_albums" + among);
}

// Deletes the touched rows of each table and inserts them again from what is left, so a group that
// lost its last track disappears. Must run after RecomputeAlbums(), whose rows the artists and
// years are summed from.
Status CollectionStore::RecomputeGroups(bool everything, const std::set<std::string>& artists,
                                        const std::set<std::string>& genres, const std::set<int64_t>& years) {
    const std::string artistIds = JsonList(artists), genreFolds = JsonList(genres), yearList = JsonList(years);
    // "column IN (the touched ones)", or every row when the tables are being filled whole.
    const auto among = [&](const char* column) {
        // Continues a "WHERE 1" or another condition, so both forms have to begin with AND.
        return everything ? std::string(" AND 1") : " AND " + std::string(column) + std::string(kInIds);
    };
    // Each delete comes before its insert, or the old row would collide on the primary key. Genres
    // count tracks directly: an album of ten Rock and two Jazz tracks adds one album to both, with
    // ten and two tracks. Years use the album's single year, so all twelve tracks count there, and
    // year 0 gets no row. MAX(cover) prefers any link to an empty text.
    const std::pair<std::string, const std::string*> steps[] = {
        {"DELETE FROM collection_artists WHERE 1" + among("id"), &artistIds},
        {"INSERT INTO collection_artists (id, name, name_fold, album_count, track_count, cover)"
         " SELECT artist_id, MIN(artist), MIN(artist_fold), COUNT(*), SUM(track_count), MAX(cover)"
         " FROM collection_albums WHERE 1" + among("artist_id") + " GROUP BY artist_id",
         &artistIds},
        {"DELETE FROM collection_genres WHERE 1" + among("fold"), &genreFolds},
        {"INSERT INTO collection_genres (fold, name, album_count, track_count)"
         " SELECT genre_fold, MIN(genre), COUNT(DISTINCT album_id), COUNT(*) FROM collection_tracks"
         " WHERE 1" + among("genre_fold") + " GROUP BY genre_fold",
         &genreFolds},
        {"DELETE FROM collection_years WHERE 1" + among("year"), &yearList},
        {"INSERT INTO collection_years (year, album_count, track_count)"
         " SELECT year, COUNT(*), SUM(track_count) FROM collection_albums WHERE year > 0" + among("year") +
             " GROUP BY year",
         &yearList},
    };
    // When everything is made afresh the statements contain no :ids, so they run as they are.
    for (const auto& [sql, ids] : steps)
        if (Status ran = everything ? database_.Exec(sql.c_str()) : Run(database_, sql, *ids); !ran.ok) return ran;
    return Status::Success();
}

}  // namespace collection
