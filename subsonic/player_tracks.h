#pragma once

#include "subsonic/collection_reads.h"
#include "subsonic/subsonic_methods.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string_view>
#include <vector>

// The player's lists of tracks (playlists, favourites, recently played) as the protocol's
// songs, and the songs an app names as the objects those lists keep.
namespace subsonic {

// The object the player keeps for the song with this id; on failure `failure` says why
// (70 for an id the collection does not know).
std::optional<boost::json::object> PlayerTrackOfSong(Services& services, std::string_view songId, Outcome& failure);
// Every song of a repeated parameter ("songId", "id"), in order; stops at the first it cannot find.
std::optional<std::vector<boost::json::object>> PlayerTracksOfSongs(Services& services,
                                                                    const std::vector<std::string>& songIds,
                                                                    Outcome& failure);

// The collection's tracks for the player's list, one for each entry in its order (null for
// one the collection does not know: a file that went, a catalogue entry removed).
CollectionRead ReadListedTracks(Services& services, const boost::json::array& tracks);
// The entries of `listed` (as ReadListedTracks gives them) the collection knows.
std::vector<const boost::json::object*> KnownTracks(const CollectionRead& listed);

}  // namespace subsonic
