/*
 * Stores named sections of JSON text in one SQLite table and counts their revisions in a second. A
 * save writes the text and raises the counter in one transaction, then tells the save listener.
 * Larger reads go through a blob reader in chunks of at most 64 KiB, optionally trimmed, into a
 * JSON rewriter, walker or parser, so a big catalogue need not be held as a document. Opening
 * creates the tables, prepares the statements and then fills in defaults, so the other methods
 * depend on it having succeeded. The prepared statements are shared members and the code here
 * takes no lock of its own, so calls must not overlap.
 */
#include "music/music_db.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_stream_rewriter.h"
#include "lib/json/json_writer.h"
#include "lib/json/utf8_pieces.h"
#include "platform/file_io.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/stream_parser.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>

namespace json = boost::json;

// Stored without a check when the settings row is missing or blank, and used in answers when the
// stored settings do not parse, so the joined pieces must stay one valid JSON object.
const std::string_view TMusicDB::kDefaultSettingsJson =
    R"({"musicFolder":"","shuffle":false,"repeatMode":"off","playbackSpeed":1,"crossfadeSecs":0,)"
    R"("eqPreset":"flat","eqBands":[0,0,0,0,0,0,0,0,0,0],"bassBoost":0,"preamp":0,"theme":"system",)"
    R"("visualizerStyle":"bars","volume":0.85})";

namespace {

// A negative cache_size counts KiB, so -8000 is about 8 MB; the memory map is 32 MiB and the busy
// timeout is in milliseconds. In WAL mode, synchronous=NORMAL may lose the last commits on a power
// cut but does not corrupt the database.
constexpr const char* kTuningPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-8000; PRAGMA mmap_size=33554432; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON;";
constexpr const char* kCreateTable = "CREATE TABLE IF NOT EXISTS app_sections (  k TEXT PRIMARY KEY,  v TEXT NOT NULL);";
// TRUNCATE copies the write-ahead log into the database file and cuts the log to zero bytes.
constexpr const char* kClosingPragmas = "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA optimize;";
constexpr std::string_view kSelectSection = "SELECT v FROM app_sections WHERE k = :k LIMIT 1;";
// REPLACE deletes the old row and inserts a new one, so a save may change the rowid. Look the
// rowid up again before opening a blob reader; do not keep it across saves.
constexpr std::string_view kStoreSection = "INSERT OR REPLACE INTO app_sections (k, v) VALUES (:k, :v);";
constexpr std::string_view kFindSectionRow = "SELECT rowid FROM app_sections WHERE k = :k LIMIT 1;";
// Revisions sit beside the sections in a table of their own, so the sections table keeps its
// exact shape for every reader of the database (snapshots, restores).
constexpr const char* kCreateRevisionTable =
    "CREATE TABLE IF NOT EXISTS section_revisions (k TEXT PRIMARY KEY, revision INTEGER NOT NULL);";
// The first save of a section yields 1 and later ones add 1; RETURNING hands the new number back
// from the same statement.
constexpr std::string_view kRaiseRevision =
    "INSERT INTO section_revisions (k, revision) VALUES (:k, 1) "
    "ON CONFLICT(k) DO UPDATE SET revision = revision + 1 RETURNING revision;";
// Here excluded.revision is the number the insert tried to store, so an existing row takes the
// bound value instead of counting up.
constexpr std::string_view kSetRevision =
    "INSERT INTO section_revisions (k, revision) VALUES (:k, :r) "
    "ON CONFLICT(k) DO UPDATE SET revision = excluded.revision;";
constexpr std::string_view kSelectRevision = "SELECT revision FROM section_revisions WHERE k = :k LIMIT 1;";
constexpr std::string_view kSelectRevisions = "SELECT k, revision FROM section_revisions;";
constexpr size_t kStreamChunkBytes = 64 * 1024;

constexpr std::string_view kTrackIconPrefix = "/api/track-icon/";

// stable_erase keeps the remaining members in their order, where plain erase would move the last
// member into the gap.
void StripObject(json::object& object) {
    for (const auto name : TMusicDB::kPrivateTrackMembers) object.stable_erase(json::string_view(name.data(), name.size()));
}

// Seed artwork by "id:<id>" and "url:<url>", keys lower-cased.
using ArtworkTable = std::unordered_map<std::string, std::string>;

// The members of a track the artwork copy reads (string members only).
const std::vector<std::string> kArtworkMembers = {"id", "url", "artwork"};
// These positions must follow the order of kArtworkMembers, because the walkers hand over the
// values as a list in that order.
constexpr size_t kArtworkIdIndex = 0;
constexpr size_t kArtworkUrlIndex = 1;
constexpr size_t kArtworkIndex = 2;

// Stores the artwork under both keys, so a track can be matched by either. An id of " AB1 "
// becomes the key "id:ab1"; when two seed tracks share a key, the later one wins.
void AddSeedArtwork(ArtworkTable& table, const std::vector<std::string>& track) {
    const std::string artwork = Trim(track[kArtworkIndex]);
    if (artwork.empty()) return;
    const std::string id = Trim(track[kArtworkIdIndex]);
    if (!id.empty()) table["id:" + ToLowerAscii(id)] = artwork;
    const std::string url = ToLowerAscii(TrimView(track[kArtworkUrlIndex]));
    if (!url.empty()) table["url:" + url] = artwork;
}

// The id is tried before the url. An empty id looks up "id:", which AddSeedArtwork does not store,
// so it falls through to the url. The returned pointer points into the table and is valid only
// while that entry lives.
const std::string* FindArtwork(const ArtworkTable& table, std::string_view id, std::string_view url) {
    auto found = table.find("id:" + ToLowerAscii(TrimView(id)));
    if (found == table.end()) found = table.find("url:" + ToLowerAscii(TrimView(url)));
    return found == table.end() ? nullptr : &found->second;
}

// A track without artwork takes the seed's. Existing artwork gives way only to a different seed
// path under the icon prefix: "a.png" yields to "/api/track-icon/7" but not to "b.png". The
// inequality test keeps a track already updated from counting as a change at the next start.
bool ShouldReplaceArtwork(const std::string& seedArtwork, std::string_view ownArtwork) {
    if (ownArtwork.empty()) return true;
    return StartsWith(seedArtwork, kTrackIconPrefix) && ownArtwork != seedArtwork;
}

// The seed artwork a track should take instead of its own, or nothing.
const std::string* ArtworkToCopy(const ArtworkTable& table, std::string_view id, std::string_view url,
                                 std::string_view ownArtwork) {
    const std::string* artwork = FindArtwork(table, id, url);
    return artwork && ShouldReplaceArtwork(*artwork, TrimView(ownArtwork)) ? artwork : nullptr;
}

// Narrows [begin, end) of a text read in pieces to what is left after trimming
// (see TrimView), reading only the bytes at both ends that it looks at.
Status TrimRange(const std::function<Status(size_t, char*, size_t)>& read, size_t& begin, size_t& end) {
    char buffer[256];
    // Blank blocks are skipped whole until one holds text. With 300 spaces before "[]", the first
    // block moves begin to 256 and the second, 46 bytes long, finds text at 44, so begin ends at
    // 300. TrimView's result points into the buffer, which is what makes the pointer difference an
    // offset.
    while (begin < end) {
        const size_t count = std::min(sizeof buffer, end - begin);
        if (Status done = read(begin, buffer, count); !done.ok) return done;
        const std::string_view kept = TrimView(std::string_view(buffer, count));
        if (!kept.empty()) {
            begin += static_cast<size_t>(kept.data() - buffer);
            break;
        }
        begin += count;
    }
    // The same search from the far end. An entirely blank text has already brought begin up to
    // end, so this loop does not run for it.
    while (end > begin) {
        const size_t count = std::min(sizeof buffer, end - begin);
        if (Status done = read(end - count, buffer, count); !done.ok) return done;
        const std::string_view kept = TrimView(std::string_view(buffer, count));
        if (!kept.empty()) {
            // Takes off just the blank tail of this block: if 256 bytes were read and the kept
            // part stops at 253, end moves back by 3.
            end -= count - static_cast<size_t>(kept.data() + kept.size() - buffer);
            break;
        }
        end -= count;
    }
    return Status::Success();
}

// A stream parser whose pieces are first re-cut at character boundaries.
class SectionParser {
public:
    // The storage given to reset is where the parsed value will live, so it has to be set before
    // the first write. A storage that does not own its memory resource, such as a pointer to an
    // arena, must outlive the value.
    explicit SectionParser(json::storage_ptr storage) : parser_({}, EngineParseOptions()) { parser_.reset(std::move(storage)); }
    // Returns false once the parser reports an error. The error stays in ec_, so Finish then
    // yields no value even if the caller ignored the result.
    bool Write(std::string_view piece) {
        return pieces_.Feed(piece, [&](std::string_view whole) {
            parser_.write(whole.data(), whole.size(), ec_);
            return !ec_;
        });
    }
    // Call once, after the last piece: a document that stops halfway, such as "[1,2", is found out
    // only here.
    std::optional<json::value> Finish() {
        if (ec_ || !pieces_.Finish()) return std::nullopt;
        parser_.finish(ec_);
        if (ec_) return std::nullopt;
        return parser_.release();
    }

private:
    json::stream_parser parser_;
    Utf8PieceCutter pieces_;
    boost::system::error_code ec_;
};

}  // namespace

TMusicDB::TMusicDB(std::string databasePath, std::string seedPath)
    : databasePath_(std::move(databasePath)), seedPath_(std::move(seedPath)) {}

TMusicDB::~TMusicDB() { Close(); }

// The defaults are read and written through the prepared statements, so OpenDatabase has to come
// first. On failure the half-opened store is destroyed on return, which closes it, and the caller
// gets null with the path in the message.
std::unique_ptr<TMusicDB> TMusicDB::Open(const std::string& databasePath, const std::string& seedPath,
                                         Status& status) {
    std::unique_ptr<TMusicDB> store(new TMusicDB(databasePath, seedPath));
    status = store->OpenDatabase();
    if (status.ok) status = store->EnsureDefaults();
    if (!status.ok) {
        status.message = "Could not open the music database " + databasePath + ": " + status.message;
        return nullptr;
    }
    return store;
}

Status TMusicDB::OpenDatabase() {
    // A bare file name has an empty parent path, and then there is no folder to create.
    const std::string folder = std::filesystem::path(databasePath_).parent_path().string();
    if (!folder.empty()) {
        if (Status made = EnsureFolder(folder); !made.ok) return made;
    }
    if (Status opened = database_.Open(databasePath_); !opened.ok) return opened;
    database_.Exec(kTuningPragmas);  // tuning only: a failure here shows up at the next step
    if (Status created = database_.Exec(kCreateTable); !created.ok) return created;
    if (Status created = database_.Exec(kCreateRevisionTable); !created.ok) return created;
    // SQLite resolves table names while preparing, so both tables must exist before these
    // statements are built.
    if (Status prepared = raiseRevision_.Prepare(database_, kRaiseRevision); !prepared.ok) return prepared;
    if (Status prepared = selectRevision_.Prepare(database_, kSelectRevision); !prepared.ok) return prepared;
    if (Status prepared = selectRevisions_.Prepare(database_, kSelectRevisions); !prepared.ok) return prepared;
    if (Status prepared = selectSection_.Prepare(database_, kSelectSection); !prepared.ok) return prepared;
    if (Status prepared = findSectionRow_.Prepare(database_, kFindSectionRow); !prepared.ok) return prepared;
    return storeSection_.Prepare(database_, kStoreSection);
}

// Statements go first, since SQLite's plain close refuses a connection that still has live ones.
// The IsOpen check lets the destructor run this after an earlier Close or a failed open.
void TMusicDB::Close() {
    selectSection_.Finalize();
    storeSection_.Finalize();
    findSectionRow_.Finalize();
    raiseRevision_.Finalize();
    selectRevision_.Finalize();
    selectRevisions_.Finalize();
    if (database_.IsOpen()) {
        database_.Exec(kClosingPragmas);
        database_.Close();
    }
}

// The view given to the callback belongs to the statement and dies at the reset below, so the
// callback must copy what it keeps. A missing row arrives as an empty view and counts as success;
// on a failed read the callback is not called.
Status TMusicDB::ReadSection(std::string_view name, const std::function<void(std::string_view)>& use) {
    selectSection_.Reset();
    if (Status bound = selectSection_.BindText(":k", name); !bound.ok) return bound;
    const auto step = selectSection_.Next();
    if (step == sqlite::Statement::Step::Error) {
        Status failed = Status::Failure(selectSection_.LastError());
        selectSection_.Reset();
        return failed;
    }
    use(step == sqlite::Statement::Step::Row ? selectSection_.ColumnText(0) : std::string_view());
    // Ends the read; a statement left on its row would hold a read transaction open and keep the
    // log from being fully checkpointed.
    selectSection_.Reset();
    return Status::Success();
}

// A missing section is a success with present left false, so callers must test both results before
// using the reader.
Status TMusicDB::OpenSectionReader(std::string_view name, sqlite::BlobReader& reader, bool& present) {
    present = false;
    findSectionRow_.Reset();
    if (Status bound = findSectionRow_.BindText(":k", name); !bound.ok) return bound;
    const auto step = findSectionRow_.Next();
    Status status;
    if (step == sqlite::Statement::Step::Error) {
        status = Status::Failure(findSectionRow_.LastError());
    } else if (step == sqlite::Statement::Step::Row) {
        const int64_t rowid = findSectionRow_.ColumnInt64(0);
        findSectionRow_.Reset();
        status = reader.Open(database_, "app_sections", "v", rowid);
        present = status.ok;
    }
    findSectionRow_.Reset();
    return status;
}

// A sink that returns false ends the stream early, and the result is still success; a caller that
// cares must remember the refusal itself, as StreamSeed does. A text of 150000 bytes arrives as
// 65536, 65536 and 18928. The same buffer is refilled for the next chunk, so the sink must copy
// what it keeps.
Status TMusicDB::StreamText(size_t size, const ReadAt& read, Trimming trimming,
                            const std::function<bool(std::string_view)>& sink) {
    size_t begin = 0, end = size;
    if (trimming == Trimming::Trimmed) {
        if (Status trimmed = TrimRange(read, begin, end); !trimmed.ok) return trimmed;
    }
    std::string chunk(std::min(kStreamChunkBytes, end - begin), '\0');
    for (size_t offset = begin; offset < end; offset += chunk.size()) {
        const size_t count = std::min(chunk.size(), end - offset);
        if (Status done = read(offset, chunk.data(), count); !done.ok) return done;
        if (!sink(std::string_view(chunk.data(), count))) break;
    }
    return Status::Success();
}

Status TMusicDB::StreamSection(sqlite::BlobReader& reader, Trimming trimming,
                               const std::function<bool(std::string_view)>& sink) {
    return StreamText(reader.Size(), [&](size_t offset, char* buffer, size_t count) { return reader.Read(offset, buffer, count); },
                      trimming, sink);
}

// A failed read, a missing section and invalid JSON all come back as no value, so this suits
// callers that would skip the section in each case.
std::optional<json::value> TMusicDB::ParseStoredSection(std::string_view name, json::storage_ptr storage) {
    sqlite::BlobReader reader;
    bool present = false;
    if (!OpenSectionReader(name, reader, present).ok || !present) return std::nullopt;
    SectionParser parser(std::move(storage));
    const Status read = StreamSection(reader, Trimming::Trimmed, [&](std::string_view chunk) { return parser.Write(chunk); });
    if (!read.ok) return std::nullopt;
    return parser.Finish();
}

Status TMusicDB::GetSection(std::string_view name, std::string& text) {
    return ReadSection(name, [&](std::string_view stored) { text.assign(stored); });
}

// The text is stored as given, without a JSON check. BEGIN IMMEDIATE takes the write lock at once,
// so a competing writer shows up here, before anything has changed.
Status TMusicDB::PutSection(std::string_view name, std::string_view text) {
    int64_t revision = 0;
    if (Status begun = database_.Exec("BEGIN IMMEDIATE;"); !begun.ok) return begun;
    Status status = StoreSectionAndRaiseRevision(name, text, revision);
    if (status.ok) status = database_.Exec("COMMIT;");
    if (!status.ok) {
        // Also needed after a failed COMMIT, which can leave the transaction open and would make
        // the next BEGIN fail.
        database_.Exec("ROLLBACK;");
        return status;
    }
    // Called after the commit, so the listener does not hear of a save that was rolled back.
    if (saveListener_) saveListener_(name, revision, text);
    return status;
}

// Must run inside the caller's transaction: otherwise a failure in the second half would leave new
// text under an old revision.
Status TMusicDB::StoreSectionAndRaiseRevision(std::string_view name, std::string_view text, int64_t& revision) {
    storeSection_.Reset();
    Status status = storeSection_.BindText(":k", name);
    if (status.ok) status = storeSection_.BindText(":v", text);
    if (status.ok && storeSection_.Next() != sqlite::Statement::Step::Done)
        status = Status::Failure(storeSection_.LastError());
    storeSection_.Reset();
    if (!status.ok) return status;
    raiseRevision_.Reset();
    status = raiseRevision_.BindText(":k", name);
    if (status.ok) {
        if (raiseRevision_.Next() == sqlite::Statement::Step::Row)
            revision = raiseRevision_.ColumnInt64(0);
        else
            status = Status::Failure(raiseRevision_.LastError());
    }
    // The statement stopped on its returned row and is still in progress. SQLite refuses to commit
    // while a write statement is running, so it is reset before the caller's COMMIT.
    raiseRevision_.Reset();
    return status;
}

// Revision 0 means no revision is recorded, since the first save gives 1.
Status TMusicDB::GetRevision(std::string_view name, int64_t& revision) {
    revision = 0;
    selectRevision_.Reset();
    Status status = selectRevision_.BindText(":k", name);
    if (status.ok) {
        const auto step = selectRevision_.Next();
        if (step == sqlite::Statement::Step::Row) revision = selectRevision_.ColumnInt64(0);
        if (step == sqlite::Statement::Step::Error) status = Status::Failure(selectRevision_.LastError());
    }
    selectRevision_.Reset();
    return status;
}

// Fills the numbers in the order of kSectionNames. Sections without a row stay 0, and rows with
// names outside that list are ignored. On an error the array may be partly filled.
Status TMusicDB::GetRevisions(std::array<int64_t, kSectionNames.size()>& revisions) {
    revisions.fill(0);
    selectRevisions_.Reset();
    Status status;
    for (auto step = selectRevisions_.Next(); step != sqlite::Statement::Step::Done; step = selectRevisions_.Next()) {
        if (step == sqlite::Statement::Step::Error) {
            status = Status::Failure(selectRevisions_.LastError());
            break;
        }
        const std::string_view name = selectRevisions_.ColumnText(0);
        for (size_t i = 0; i < kSectionNames.size(); ++i)
            if (kSectionNames[i] == name) revisions[i] = selectRevisions_.ColumnInt64(1);
    }
    selectRevisions_.Reset();
    return status;
}

// All sections change in one transaction, and the save listener is not called. After a failure
// nothing is stored, though raised may already hold some numbers.
Status TMusicDB::RaiseRevisionsAbove(const Revisions& before, Revisions& raised) {
    // A restored database may come without the table.
    if (Status created = database_.Exec(kCreateRevisionTable); !created.ok) return created;
    if (Status begun = database_.Exec("BEGIN IMMEDIATE;"); !begun.ok) return begun;
    Status status;
    for (size_t i = 0; i < kSectionNames.size() && status.ok; ++i) {
        int64_t stored = 0;
        status = GetRevision(kSectionNames[i], stored);
        if (!status.ok) break;
        // Goes past both the restored number and the one in use before: before 9 and stored 4 give
        // 10, before 3 and stored 8 give 9.
        raised[i] = std::max(stored, before[i]) + 1;
        sqlite::Statement set;
        status = set.Prepare(database_, kSetRevision);
        if (status.ok) status = set.BindText(":k", kSectionNames[i]);
        if (status.ok) status = set.BindInt64(":r", raised[i]);
        if (status.ok && set.Next() != sqlite::Statement::Step::Done) status = Status::Failure(set.LastError());
    }
    if (status.ok) status = database_.Exec("COMMIT;");
    if (!status.ok) database_.Exec("ROLLBACK;");
    return status;
}

// Blank text, "[]" and "{}" count as absent. The comparison is on exact text, so "[ ]" counts as
// present.
bool TMusicDB::HasSection(std::string_view name) {
    bool present = false;
    ReadSection(name, [&](std::string_view stored) {
        const std::string_view trimmed = TrimView(stored);
        present = !trimmed.empty() && trimmed != "[]" && trimmed != "{}";
    });
    return present;
}

// Settings and lyrics are objects; other names, known or not, get an empty list.
std::string TMusicDB::DefaultSectionJson(std::string_view name) {
    if (name == "settings") return std::string(kDefaultSettingsJson);
    if (name == "lyrics") return "{}";
    return "[]";
}

bool TMusicDB::IsKnownSection(std::string_view name) {
    for (const auto known : kSectionNames)
        if (name == known) return true;
    return false;
}

// Goes down through nested arrays, but in an object removes only its own members and does not look
// inside their values.
void TMusicDB::StripPrivateFields(json::value& value) {
    if (value.is_array()) {
        for (auto& element : value.get_array()) StripPrivateFields(element);
    } else if (value.is_object()) {
        StripObject(value.get_object());
    }
}

// True means the file had text, was read without error and the sink accepted each piece. It does
// not mean the JSON is complete; the caller's own Finish decides that.
bool TMusicDB::StreamSeed(const std::function<bool(std::string_view)>& sink) const {
    if (seedPath_.empty()) return false;
    std::ifstream file(seedPath_, std::ios::binary | std::ios::ate);
    if (!file) return false;
    // The file was opened at its end, so the position is its size.
    const std::streamoff size = file.tellg();
    if (size <= 0) return false;
    // Trimming looks at both ends before the text is streamed, so each read seeks to its own
    // offset. A short read, for example from a file that has shrunk, is a failure.
    const ReadAt read = [&](size_t offset, char* buffer, size_t count) {
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(buffer, static_cast<std::streamsize>(count));
        return file.gcount() == static_cast<std::streamsize>(count) ? Status::Success()
                                                                    : Status::Failure("Could not read " + seedPath_);
    };
    bool any = false, complete = true;
    const Status streamed = StreamText(static_cast<size_t>(size), read, Trimming::Trimmed, [&](std::string_view piece) {
        any = true;
        complete = sink(piece);
        return complete;
    });
    return streamed.ok && any && complete;
}

// Fills in what is missing or blank and leaves other stored text alone, even if it is not valid
// JSON. The catalogue import comes before the artwork copy, which works on the stored catalogue.
Status TMusicDB::EnsureDefaults() {
    std::string settings;
    if (Status read = GetSection("settings", settings); !read.ok) return read;
    if (TrimView(settings).empty()) {
        if (Status stored = PutSection("settings", kDefaultSettingsJson); !stored.ok) return stored;
    }
    // A catalogue stored as "[]" counts as missing, so the seed is tried again at each start until
    // there are tracks.
    if (!HasSection("catalog")) {
        if (Status imported = ImportSeed(); !imported.ok) return imported;
    }
    for (const std::string_view name : {"library", "playlists", "recent", "lyrics"}) {
        std::string text;
        if (Status read = GetSection(name, text); !read.ok) return read;
        if (!TrimView(text).empty()) continue;
        if (Status stored = PutSection(name, DefaultSectionJson(name)); !stored.ok) return stored;
    }
    CopySeedArtwork();
    return Status::Success();
}

Status TMusicDB::ImportSeed() {
    // The seed is rewritten as it streams in, never held as a document: a
    // large catalogue costs about its own text once.
    std::string catalog;
    std::error_code sizeUnknown;
    const auto seedSize = std::filesystem::file_size(seedPath_, sizeUnknown);
    if (!sizeUnknown) catalog.reserve(static_cast<size_t>(seedSize));  // the compact text is rarely longer
    JsonStreamRewriter rewriter(catalog, std::vector<std::string>(kPrivateTrackMembers.begin(), kPrivateTrackMembers.end()));
    // The seed must be complete JSON with an array at the top. Otherwise the text gathered so far
    // is dropped and "[]" is stored, so a missing or broken seed does not stop the database from
    // opening.
    const bool valid = StreamSeed([&](std::string_view piece) { return rewriter.Write(piece); }) && rewriter.Finish() &&
                       StartsWith(catalog, "[");
    return PutSection("catalog", valid ? std::string_view(catalog) : std::string_view("[]"));
}

// Works in three passes: build the table from the seed, check whether a stored track would change,
// and only then parse and save the catalogue. It is best effort: a failure returns quietly and the
// start goes on.
void TMusicDB::CopySeedArtwork() {
    ArtworkTable table;
    JsonArrayWalker seed(kArtworkMembers, {}, [&](std::string_view, const std::vector<std::string>& track) {
        AddSeedArtwork(table, track);
    });
    if (!StreamSeed([&](std::string_view piece) { return seed.Write(piece); }) || !seed.Finish() || table.empty()) return;

    // A first look at the stored catalogue as it streams: most starts change
    // nothing, and then no document of it is ever built.
    sqlite::BlobReader reader;
    bool present = false;
    if (!OpenSectionReader("catalog", reader, present).ok || !present) return;
    bool changes = false;
    JsonArrayWalker stored(kArtworkMembers, {}, [&](std::string_view, const std::vector<std::string>& track) {
        // After the first hit no more lookups are made, but the walk goes on so that Finish can
        // judge the whole text.
        changes = changes || ArtworkToCopy(table, track[kArtworkIdIndex], track[kArtworkUrlIndex], track[kArtworkIndex]);
    });
    const Status read = StreamSection(reader, Trimming::Trimmed, [&](std::string_view piece) { return stored.Write(piece); });
    if (!read.ok || !stored.Finish() || !changes) return;

    // Declared before the catalogue so that it is destroyed after it: the parsed value's memory
    // lies in this arena.
    json::monotonic_resource arena;
    auto catalog = ParseStoredSection("catalog", &arena);
    if (!catalog || !catalog->is_array()) return;
    for (auto& entry : catalog->get_array()) {
        if (!entry.is_object()) continue;
        auto& track = entry.get_object();
        const std::string* artwork = ArtworkToCopy(table, StringMember(track, "id").value_or(""),
                                                   StringMember(track, "url").value_or(""),
                                                   StringMember(track, "artwork").value_or(""));
        if (artwork) track["artwork"] = *artwork;
    }
    // Saving through PutSection also raises the catalogue's revision.
    PutSection("catalog", JsonText(*catalog));
}

// Appends to out. A read that fails midway leaves a partial value there, so the caller must
// discard out on failure. Text that does not parse is not a failure: a lyrics section cut off
// after "{" is answered as "{}".
Status TMusicDB::AppendSectionValue(std::string_view name, sqlite::BlobReader& reader, bool present,
                                    std::string& out) {
    const bool isTrackList = name == "catalog" || name == "library";
    const auto dropped = isTrackList ? std::vector<std::string>(kPrivateTrackMembers.begin(), kPrivateTrackMembers.end())
                                     : std::vector<std::string>();
    bool valid = false;
    if (present) {
        JsonStreamRewriter rewriter(out, dropped);
        Status read = StreamSection(reader, Trimming::AsStored, [&](std::string_view chunk) { return rewriter.Write(chunk); });
        if (!read.ok) return read;
        valid = rewriter.Finish();  // a failed rewrite takes back what it wrote
    }
    if (!valid) RewriteJson(DefaultSectionJson(name), out, dropped);
    return Status::Success();
}

Status TMusicDB::GetStateJson(std::string& out) {
    // Every section is checked and rewritten as it streams out of the database,
    // so the answer is built without a document tree or a copy of each section.
    std::array<sqlite::BlobReader, kSectionNames.size()> readers;
    std::array<bool, kSectionNames.size()> present{};
    std::array<int64_t, kSectionNames.size()> revisions{};
    // Only an estimate for the reserve below; a wrong one costs a reallocation, not a wrong
    // answer. The 4 added per section covers the comma, two quotes and colon around its name.
    size_t total = 160;
    for (size_t i = 0; i < kSectionNames.size(); ++i) {
        if (Status opened = OpenSectionReader(kSectionNames[i], readers[i], present[i]); !opened.ok) return opened;
        total += (present[i] ? readers[i].Size() : 0) + kSectionNames[i].size() + 4;
    }
    if (Status read = GetRevisions(revisions); !read.ok) return read;
    // Cleared only after the readers are open and the revisions read, so a failure up to here
    // leaves the caller's text as it was.
    out.clear();
    out.reserve(total + total / 16);
    out += "{\"ok\":true";
    for (size_t i = 0; i < kSectionNames.size(); ++i) {
        out += ",\"";
        out += kSectionNames[i];
        out += "\":";
        if (Status added = AppendSectionValue(kSectionNames[i], readers[i], present[i], out); !added.ok) return added;
    }
    out += ",\"revisions\":{";
    for (size_t i = 0; i < kSectionNames.size(); ++i) {
        out += i ? ",\"" : "\"";
        out += kSectionNames[i];
        out += "\":";
        out += std::to_string(revisions[i]);
    }
    out += "}}";
    return Status::Success();
}

// Appends bare members without the surrounding braces, which the caller adds along with any comma.
// The revision and the value come from separate reads, so no save may come between them if they
// are to match.
Status TMusicDB::AppendSectionMembers(std::string_view name, std::string& out) {
    int64_t revision = 0;
    if (Status read = GetRevision(name, revision); !read.ok) return read;
    sqlite::BlobReader reader;
    bool present = false;
    if (Status opened = OpenSectionReader(name, reader, present); !opened.ok) return opened;
    out += "\"section\":";
    AppendJsonString(out, name);
    out += ",\"revision\":" + std::to_string(revision) + ",\"value\":";
    return AppendSectionValue(name, reader, present, out);
}
