#pragma once

#include <optional>
#include <string>

// What a music file says about itself, read through TagLib from its richest
// tag (ID3v2 over ID3v1, Vorbis comments, MP4 atoms), all text in UTF-8.
namespace media {

struct TrackTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::string albumArtist;  // "" when absent
    int trackNumber = 0;  // 0 when absent
    int discNumber = 0;   // 0 when absent
    int year = 0;         // 0 when absent
    double durationSeconds = 0;  // 0 when unknown
    bool hasArtwork = false;
};

// Empty fields for untagged, damaged and unreadable files; never throws.
TrackTags ReadTrackTags(const std::string& path);

// The bytes of the file's first embedded picture; nothing when it has none
// or the file cannot be read.
std::optional<std::string> ReadEmbeddedPicture(const std::string& path);

}  // namespace media
