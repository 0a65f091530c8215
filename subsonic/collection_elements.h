#pragma once

#include "subsonic/subsonic_answer.h"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

// The collection's artists, albums and tracks (as its queries write them) as
// the protocol's artist, album and song elements.
namespace subsonic {

Element ArtistElement(const boost::json::object& artist, std::string name = "artist");
Element AlbumElement(const boost::json::object& album, std::string name = "album");
Element SongElement(const boost::json::object& track, std::string name = "song");

// The player's key of a track object: its id, else its address.
std::string TrackKeyOf(const boost::json::object& track);
// The file type of a track ("mp3", "flac"), from its stated extension, file
// name or address; "" when none shows.
std::string SuffixOf(const boost::json::object& track);
std::string_view ContentTypeOfSuffix(std::string_view suffix);

}  // namespace subsonic
