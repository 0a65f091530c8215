/*
 * Edits JSON arrays of tracks in place, telling tracks apart by the key TrackKey draws from them.
 * Adding, removing and moving to the top all compare these keys, so two objects with the same key
 * count as one track even when their other members differ.
 */
#include "subsonic/track_lists.h"


namespace json = boost::json;

namespace subsonic {

std::string TrackKey(const json::value& track) {
    const json::object* object = track.if_object();
    if (!object) return {};
    // As the player reads it: the first of the three that is set (a number id counts as its digits).
    for (const std::string_view member : {"id", "url", "localUrl"}) {
        const json::value* value = object->if_contains(member);
        if (!value) continue;
        if (const json::string* text = value->if_string(); text && !text->empty()) return std::string(*text);
        // {"id": 0, "url": "a"} gives "a", and {"id": 7} gives the same key as {"id": "7"}.
        if (const int64_t* number = value->if_int64(); number && *number != 0) return std::to_string(*number);
    }
    return {};
}

std::size_t FindTrack(const json::array& tracks, std::string_view key) {
    // An empty key matches nothing, so AddTrackOnce appends a keyless track every time.
    if (key.empty()) return kNoTrack;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (TrackKey(tracks[i]) == key) return i;
    return kNoTrack;
}

bool AddTrackOnce(json::array& tracks, const json::object& track) {
    if (FindTrack(tracks, TrackKey(track)) != kNoTrack) return false;
    tracks.emplace_back(track);
    return true;
}

bool RemoveTrack(json::array& tracks, std::string_view key) {
    bool removed = false;
    // Goes from the back so that an erase does not shift the entries still to be checked.
    for (std::size_t i = tracks.size(); i-- > 0;) {
        if (TrackKey(tracks[i]) != key) continue;
        tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    return removed;
}

bool PutOnTop(json::array& recent, const json::object& track) {
    const std::string key = TrackKey(track);
    if (!recent.empty() && TrackKey(recent.front()) == key) return false;
    // `track` must not be an element of `recent`, because this may erase it before the insert.
    RemoveTrack(recent, key);
    recent.insert(recent.begin(), json::value(track));
    if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
    return true;
}

}  // namespace subsonic
