#include "collection/catalog_source.h"

#include "collection/array_elements.h"
#include "collection/collection_names.h"
#include "collection/top_members.h"
#include "lib/json/json_stream_rewriter.h"
#include "music/music_db.h"

#include <deque>
#include <functional>
#include <unordered_map>
#include <string_view>
#include <vector>

namespace collection {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

// The members the collection reads, in this order.
enum Member : size_t {
    kId, kUrl, kLocalUrl, kTitle, kName, kArtist, kAlbumArtist, kCompilation, kAlbum, kGenre, kYear,
    kDisc, kDiscNumber, kTrackNumber, kTrack, kDurationSeconds, kDuration, kArtwork, kMemberCount
};
const std::vector<std::string> kMembers = {
    "id", "url", "localUrl", "title", "name", "artist", "albumArtist", "compilation", "album", "genre", "year",
    "disc", "discNumber", "trackNumber", "track", "durationSeconds", "duration", "artwork"};

const std::string& FirstOf(const std::vector<std::string>& values, Member a, Member b) {
    return values[a].empty() ? values[b] : values[a];
}

// The player knows a track by its id, else its address.
std::string TrackKey(const std::vector<std::string>& values) {
    if (!values[kId].empty()) return values[kId];
    return FirstOf(values, kUrl, kLocalUrl);
}

// `fingerprint` is that of the track's stored text.
TrackFacts FactsOf(std::string_view element, const std::vector<std::string>& values, std::string key,
                   uint64_t fingerprint) {
    TrackFacts track;
    track.source = Source::Catalog;
    track.key = std::move(key);
    track.fingerprint = fingerprint;
    track.title = FirstOf(values, kTitle, kName);
    track.artist = values[kArtist];
    track.albumArtist = values[kAlbumArtist];
    track.compilation = values[kCompilation] == "true" || values[kCompilation] == "1";
    track.album = values[kAlbum];
    track.genre = values[kGenre];
    track.year = YearFrom(values[kYear]);
    track.disc = LeadingNumber(FirstOf(values, kDisc, kDiscNumber));
    track.trackNumber = LeadingNumber(FirstOf(values, kTrackNumber, kTrack));
    track.durationMs = static_cast<int64_t>(SecondsFrom(FirstOf(values, kDurationSeconds, kDuration)) * 1000);
    track.artwork = values[kArtwork];
    track.object = element;
    return track;
}

// A track that names none of the private members (however they might be
// written) is filed as it is stored; others go through the parser, which drops them.
bool PlainTrack(std::string_view text, const std::vector<std::string>& privateMembers) {
    if (text.find("\\u") != std::string_view::npos) return false;
    for (const std::string& name : privateMembers) {
        std::string quoted(1, '"');
        quoted.append(name).push_back('"');
        if (text.find(quoted) != std::string_view::npos) return false;
    }
    return true;
}

// Passes the stored catalogue to `sink` in pieces; false when it cannot be read.
bool StreamCatalog(sqlite::Database& database, const std::function<bool(std::string_view)>& sink) {
    sqlite::Statement row;
    if (!row.Prepare(database, "SELECT rowid FROM app_sections WHERE k = 'catalog'").ok) return false;
    if (row.Next() != sqlite::Statement::Step::Row) return sink("[]");
    sqlite::BlobReader reader;
    if (!reader.Open(database, "app_sections", "v", row.ColumnInt64(0)).ok) return false;
    row.Reset();
    std::string chunk(kChunkBytes, '\0');
    for (size_t offset = 0; offset < reader.Size(); offset += kChunkBytes) {
        const size_t count = std::min(kChunkBytes, reader.Size() - offset);
        if (!reader.Read(offset, chunk.data(), count).ok) return false;
        if (!sink(std::string_view(chunk.data(), count))) return false;
    }
    return true;
}

// What the tables hold once a sync is committed: the tracks it found
// unchanged and those it put.
StoredPrints PrintsAfter(StoredPrints& before, const std::unordered_map<std::string, uint64_t>& filed) {
    StoredPrints after;
    for (const StoredPrints::Entry& track : before.Entries())
        if (track.seen && !filed.count(std::string(before.Key(track)))) after.Add(before.Key(track), track.print);
    for (const auto& [key, print] : filed) after.Add(key, print);
    after.Index();
    return after;
}

}  // namespace

int64_t CatalogRevision(sqlite::Database& database) {
    sqlite::Statement query;
    if (!query.Prepare(database, "SELECT revision FROM section_revisions WHERE k = 'catalog'").ok) return 0;
    return query.Next() == sqlite::Statement::Step::Row ? query.ColumnInt64(0) : 0;
}

Status SyncCatalog(CollectionStore& store, std::optional<std::string_view> savedText) {
    // An unchanged track is known by its stored text alone, without being parsed.
    StoredPrints stored = store.TakeCatalogPrints();
    std::unordered_map<std::string, uint64_t> filed;  // the tracks put this time: key, fingerprint

    CollectionStore::Batch batch(store);
    const std::vector<std::string> privateMembers(TMusicDB::kPrivateTrackMembers.begin(),
                                                  TMusicDB::kPrivateTrackMembers.end());
    const auto file = [&](std::string_view element, const std::vector<std::string>& values, uint64_t fingerprint) {
        std::string key = TrackKey(values);
        if (key.empty()) key.append(1, '#').append(std::to_string(fingerprint));  // still listed, never lost
        StoredPrints::Entry* before = stored.FindKey(key);
        // The first of two tracks with one key stays.
        if ((before && before->seen) || !filed.emplace(key, fingerprint).second) return;
        if (before) before->seen = true;
        batch.Put(FactsOf(element, values, std::move(key), fingerprint), before != nullptr);
    };
    // Only the tracks whose text changed are read, and only those with private
    // members (or odd text) go through the parser, in their order.
    std::deque<uint64_t> changedPrints;
    size_t position = 0;
    JsonArrayWalker parser(
        kMembers, privateMembers,
        [&](std::string_view element, const std::vector<std::string>& values) {
            const uint64_t fingerprint = changedPrints.front();
            changedPrints.pop_front();
            file(element, values, fingerprint);
        },
        JsonArrayWalker::WatchedValues::Scalars);
    bool parsed = parser.Write("[");
    std::vector<std::string> values;
    ArrayElements elements([&](std::string_view text) {
        const uint64_t fingerprint = std::hash<std::string_view>{}(text);
        if (StoredPrints::Entry* same = stored.FindUnseen(fingerprint)) {
            same->seen = true;
            return;
        }
        if (PlainTrack(text, privateMembers) && ReadTopMembers(text, kMembers, values)) {
            file(text, values, fingerprint);
            return;
        }
        changedPrints.push_back(fingerprint);
        parsed = parsed && (position++ == 0 || parser.Write(",")) && parser.Write(text);
    });
    const bool read = savedText ? elements.Write(*savedText)
                                : StreamCatalog(store.Database(), [&](std::string_view piece) { return elements.Write(piece); });
    parsed = parsed && parser.Write("]") && parser.Finish();
    // A catalogue that cannot be read keeps the tracks filed from it so far.
    if (!read || !elements.Finish() || !parsed)
        return Status::Failure("The catalogue could not be read for the collection.");
    for (const StoredPrints::Entry& track : stored.Entries())
        if (!track.seen) batch.Remove(Source::Catalog, std::string(stored.Key(track)));
    std::string mark = store.MarkCatalogPrints();
    if (Status committed = batch.Commit(); !committed.ok) return committed;
    store.KeepCatalogPrints(PrintsAfter(stored, filed), std::move(mark));
    return Status::Success();
}

}  // namespace collection
