#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Changes to the player's playlists section (an array of {id, name, tracks, createdAt}),
// made by the rules its own screens follow: names are unique whatever their case, and a
// playlist holds each track once.
namespace subsonic {

enum class PlaylistResult { Changed, Unchanged, NotFound, NameTaken };

// A new playlist id of the player's form ("pl-" and random letters and digits).
std::string NewPlaylistId();

// The playlist with that id; nothing when there is none.
const boost::json::object* FindPlaylist(const boost::json::array& playlists, std::string_view id);

// Adds a playlist (Unchanged when one with this id is there already: the change was made).
PlaylistResult AddPlaylist(boost::json::array& playlists, std::string_view id, std::string_view name,
                           const std::vector<boost::json::object>& tracks, std::string_view now);

struct PlaylistChange {
    std::optional<std::string> name;
    std::optional<std::vector<boost::json::object>> replaceTracks;  // the whole list of tracks
    std::vector<int64_t> removeAt;  // positions in the list before this change; others are ignored
    std::vector<boost::json::object> add;  // put at the end when missing, after the removals
};

PlaylistResult ChangePlaylist(boost::json::array& playlists, std::string_view id, const PlaylistChange& change,
                              std::string_view now);

PlaylistResult RemovePlaylist(boost::json::array& playlists, std::string_view id);

}  // namespace subsonic
