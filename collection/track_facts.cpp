/*
 * Names a track's source and picks the artist its album is filed under, passing over names that
 * are empty once tidied.
 */
#include "collection/track_facts.h"

#include "collection/collection_names.h"

namespace collection {

const char* SourceName(Source source) {
    switch (source) {
        case Source::Local: return "local";
        case Source::Offline: return "offline";
        // Leaves the switch for the return below, which also serves values outside the enum.
        case Source::Catalog: break;
    }
    return "catalog";
}

std::string FiledAlbumArtist(const TrackFacts& track) {
    if (!TidyName(track.albumArtist).empty()) return TidyName(track.albumArtist);
    if (track.compilation) return std::string(kVariousArtists);
    if (!TidyName(track.artist).empty()) return TidyName(track.artist);
    return std::string(kUnknownArtist);
}

}  // namespace collection
