#include "collection/catalog_source.h"

#include "collection/collection_names.h"
#include "lib/json/json_stream_rewriter.h"
#include "music/music_db.h"

#include <functional>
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

TrackFacts FactsOf(std::string_view element, const std::vector<std::string>& values, std::string key) {
    TrackFacts track;
    track.source = Source::Catalog;
    track.key = std::move(key);
    track.fingerprint = std::hash<std::string_view>{}(element);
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

}  // namespace

int64_t CatalogRevision(sqlite::Database& database) {
    sqlite::Statement query;
    if (!query.Prepare(database, "SELECT revision FROM section_revisions WHERE k = 'catalog'").ok) return 0;
    return query.Next() == sqlite::Statement::Step::Row ? query.ColumnInt64(0) : 0;
}

Status SyncCatalog(CollectionStore& store) {
    CollectionStore::StoredTracks stored = store.Fingerprints(Source::Catalog);
    CollectionStore::Batch batch(store);
    const std::vector<std::string> privateMembers(TMusicDB::kPrivateTrackMembers.begin(),
                                                  TMusicDB::kPrivateTrackMembers.end());
    size_t position = 0;
    JsonArrayWalker walker(
        kMembers, privateMembers,
        [&](std::string_view element, const std::vector<std::string>& values) {
            ++position;
            std::string key = TrackKey(values);
            if (key.empty()) key = "#" + std::to_string(position);  // still listed, never lost
            const uint64_t fingerprint = std::hash<std::string_view>{}(element);
            auto known = stored.find(key);
            if (known != stored.end()) {
                if (known->second.seen) return;  // the first of two tracks with one key stays
                known->second.seen = true;
                if (known->second.fingerprint == fingerprint) return;
            } else {
                stored.emplace(key, CollectionStore::Stored{fingerprint, true});
            }
            batch.Put(FactsOf(element, values, std::move(key)));
        },
        JsonArrayWalker::WatchedValues::Scalars);
    const bool read = StreamCatalog(store.Database(), [&](std::string_view piece) { return walker.Write(piece); });
    // A catalogue that cannot be read keeps the tracks filed from it so far.
    if (!read || !walker.Finish()) return Status::Failure("The catalogue could not be read for the collection.");
    for (const auto& [key, track] : stored)
        if (!track.seen) batch.Remove(Source::Catalog, key);
    return batch.Commit();
}

}  // namespace collection
