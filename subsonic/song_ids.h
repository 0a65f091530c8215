#pragma once

#include "collection/track_facts.h"

#include <optional>
#include <string>
#include <string_view>

// The protocol's song ids: a track is known by its source and the player's
// key, which may be any text (an address, a file name). A key of plain
// characters is kept readable ("tr0-abc"); any other is written in
// hexadecimal ("tx1-68747470..."). The same track has the same id in every run.
namespace subsonic {

struct TrackRef {
    collection::Source source = collection::Source::Catalog;
    std::string key;
};

std::string SongId(collection::Source source, std::string_view key);
std::optional<TrackRef> ParseSongId(std::string_view id);
bool IsSongId(std::string_view id);
// The source named as the collection names it ("catalog", "local", "offline").
std::optional<collection::Source> SourceNamed(std::string_view name);

}  // namespace subsonic
