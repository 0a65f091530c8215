#include "collection/local_source.h"

#include "collection/collection_names.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <cmath>
#include <map>
#include <set>

namespace collection {

namespace {

// What the scan writes as the artist of a file whose tags and name give none.
constexpr std::string_view kScanPlaceholderArtist = "Local Artist";

std::string ArtistOf(const media::ScannedTrack& scanned) {
    if (!scanned.tags.artist.empty()) return scanned.tags.artist;
    const std::string named = GetString(scanned.object, "artist");  // from an "Artist - Title" file name
    return named == kScanPlaceholderArtist ? std::string() : named;
}

// Files of one folder that share an album title but name several artists, and
// no album artist, are one compilation rather than an album per artist. A file
// that names its album artist is filed under it.
std::set<size_t> CompilationTracks(const std::vector<media::ScannedTrack>& tracks) {
    const auto guessed = [](const media::ScannedTrack& track) {
        return !track.tags.album.empty() && TidyName(track.tags.albumArtist).empty();
    };
    std::map<std::pair<std::string, std::string>, std::set<std::string>> artistsOf;
    for (const media::ScannedTrack& track : tracks)
        if (guessed(track))
            artistsOf[{GetString(track.object, "folder"), FoldName(track.tags.album)}].insert(FoldName(ArtistOf(track)));
    std::set<size_t> compilation;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!guessed(tracks[i])) continue;
        if (artistsOf[{GetString(tracks[i].object, "folder"), FoldName(tracks[i].tags.album)}].size() > 1)
            compilation.insert(i);
    }
    return compilation;
}

TrackFacts FactsOf(const media::ScannedTrack& scanned, const std::string& folder, bool compilation) {
    TrackFacts track;
    track.source = Source::Local;
    track.key = GetString(scanned.object, "id");
    track.origin = folder;
    track.title = GetString(scanned.object, "title");
    track.artist = ArtistOf(scanned);
    track.albumArtist = scanned.tags.albumArtist;
    track.compilation = compilation;
    track.album = scanned.tags.album;
    track.genre = scanned.tags.genre;
    track.year = scanned.tags.year;
    track.trackNumber = scanned.tags.trackNumber;
    track.disc = scanned.tags.discNumber;
    track.durationMs = std::llround(scanned.tags.durationSeconds * 1000);
    track.artwork = GetString(scanned.object, "artwork");
    track.object = JsonText(scanned.object);
    // The object does not say which names were missing from the tags: they count too.
    track.fingerprint = StableHash(track.object + '\x1f' + track.artist + '\x1f' + track.album + '\x1f' +
                                   track.albumArtist + '\x1f' + std::to_string(track.disc) +
                                   (compilation ? "\x1f" "c" : ""));
    return track;
}

}  // namespace

Status SyncScannedFolder(CollectionStore& store, const std::string& folder,
                         const std::vector<media::ScannedTrack>& tracks) {
    CollectionStore::StoredTracks stored = store.Fingerprints(Source::Local, folder);
    const std::set<size_t> compilation = CompilationTracks(tracks);
    CollectionStore::Batch batch(store);
    for (size_t i = 0; i < tracks.size(); ++i) {
        TrackFacts track = FactsOf(tracks[i], folder, compilation.count(i) > 0);
        if (track.key.empty()) continue;
        const auto known = stored.find(track.key);
        if (known != stored.end()) {
            known->second.seen = true;
            if (known->second.fingerprint == track.fingerprint) continue;
        }
        batch.Put(track);
    }
    for (const auto& [key, track] : stored)
        if (!track.seen) batch.Remove(Source::Local, key);
    return batch.Commit();
}

}  // namespace collection
