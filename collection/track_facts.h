#pragma once

#include <cstdint>
#include <string>

// One playable track as the collection files it: where it comes from, what
// its tags say, and the object the player plays.
namespace collection {

enum class Source : int { Catalog = 0, Local = 1, Offline = 2 };

const char* SourceName(Source source);

struct TrackFacts {
    Source source = Source::Catalog;
    std::string key;     // the player's key of the track (its id), unique within its source
    std::string origin;  // the scanned folder a local track was found under; "" otherwise
    uint64_t fingerprint = 0;  // changes whenever anything below changes
    std::string title;
    std::string artist;       // "" when unknown
    std::string albumArtist;  // "" when the track names none
    bool compilation = false;
    std::string album;  // "" when unknown
    std::string genre;  // "" when unknown
    int year = 0;
    int disc = 0;
    int trackNumber = 0;
    int64_t durationMs = 0;
    std::string artwork;  // an address usable in <img>, or ""
    std::string object;   // compact JSON
};

// The album artist the track is filed under: its own album artist, else
// "Various Artists" for a compilation, else its artist, else "Unknown artist".
std::string FiledAlbumArtist(const TrackFacts& track);

}  // namespace collection
