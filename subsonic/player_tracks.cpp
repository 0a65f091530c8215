/*
 * Translates between the song ids apps use and the track objects the player keeps, with each
 * lookup going through ReadCollection. Lookups by song id report failure through an Outcome,
 * lookups of whole lists through the CollectionRead itself.
 */
#include "subsonic/player_tracks.h"

#include "collection/collection_queries.h"
#include "lib/json/json_reader.h"
#include "subsonic/song_ids.h"
#include "subsonic/track_lists.h"

namespace json = boost::json;

namespace subsonic {

std::optional<json::object> PlayerTrackOfSong(Services& services, std::string_view songId, Outcome& failure) {
    const auto ref = ParseSongId(songId);
    // Set beforehand to cover both a malformed id and an unknown song; a failed read replaces it
    // below. It stays set on success too, so callers must go by the returned optional.
    failure = Outcome::Error(ErrorCode::NotFound, "Song not found: " + std::string(songId) + ".");
    if (!ref) return std::nullopt;
    const CollectionRead read = ReadCollection(services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadStoredTrack(db, ref->source, ref->key, out);
    });
    if (!read.ok) failure = ReadFailure(read);
    if (!read.ok || !read.found || !read.answer.is_object()) return std::nullopt;
    return read.answer.as_object();
}

std::optional<std::vector<json::object>> PlayerTracksOfSongs(Services& services, const std::vector<std::string>& songIds,
                                                             Outcome& failure) {
    // All or nothing: one missing song drops the whole result. No ids give an empty vector, which
    // is not a failure.
    std::vector<json::object> tracks;
    for (const std::string& id : songIds) {
        auto track = PlayerTrackOfSong(services, id, failure);
        if (!track) return std::nullopt;
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

CollectionRead ReadListedTracks(Services& services, const json::array& tracks) {
    // One key for each entry, repeats included, so that positions in the answer match those in the
    // player's list.
    std::vector<std::string> keys;
    for (const json::value& track : tracks) keys.push_back(TrackKey(track));
    return ReadCollection(services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadTracksByKeys(db, keys, out);
    });
}

// The pointers lead into `listed`, which must outlive them. Skipping the nulls shifts positions,
// so an index here is not one in the stored list.
std::vector<const json::object*> KnownTracks(const CollectionRead& listed) {
    std::vector<const json::object*> known;
    const json::array* tracks = listed.answer.is_object() ? GetArray(listed.answer.as_object(), "tracks") : nullptr;
    if (!tracks) return known;
    for (const json::value& track : *tracks)
        if (track.is_object()) known.push_back(&track.as_object());
    return known;
}

}  // namespace subsonic
