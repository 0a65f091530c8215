#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// The player's lists of tracks (its Library favourites, its recently played list and each
// playlist's tracks) as JSON arrays of track objects, changed the way its screens change them.
namespace subsonic {

// How many tracks the recently played list keeps, as the player does.
inline constexpr std::size_t kRecentLimit = 100;

// The player's key of a track: its id, else its address, else its local address; "" for
// anything that is not a track object.
std::string TrackKey(const boost::json::value& track);

inline constexpr std::size_t kNoTrack = static_cast<std::size_t>(-1);

// The position of the track with that key; kNoTrack when it is not in the list.
std::size_t FindTrack(const boost::json::array& tracks, std::string_view key);

// Adds the track at the end unless the list has it already; false when it had.
bool AddTrackOnce(boost::json::array& tracks, const boost::json::object& track);
// Removes every copy of the track; false when there was none.
bool RemoveTrack(boost::json::array& tracks, std::string_view key);
// Puts the track on top of the recently played list (taking it from further down) and keeps
// at most kRecentLimit; false when it is on top already.
bool PutOnTop(boost::json::array& recent, const boost::json::object& track);

}  // namespace subsonic
