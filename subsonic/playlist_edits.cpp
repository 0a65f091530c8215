/*
 * Edits the playlists array in memory and reports the outcome as a PlaylistResult; loading and
 * saving are the caller's work. Each function makes its checks before its first write, so for a
 * result other than Changed the array is as it was. Ids and times come in from outside, which lets
 * the same edit run again on a newer copy with the same effect.
 */
#include "subsonic/playlist_edits.h"

#include "common/text.h"
#include "lib/crypto/random.h"
#include "lib/json/json_reader.h"
#include "subsonic/track_lists.h"

#include <algorithm>
#include <set>

namespace json = boost::json;

namespace subsonic {
namespace {

// " Road Trip" and "road trip" are the same name. Only ASCII letters are folded, so names that
// differ in the case of an accented letter stay different.
bool SameName(std::string_view a, std::string_view b) {
    return ToLowerAscii(TrimView(a)) == ToLowerAscii(TrimView(b));
}

// Another playlist than `except` already has this name.
bool NameTaken(const json::array& playlists, std::string_view name, std::string_view except) {
    // Leaving out `except` lets a playlist keep its own name or change only its case.
    return std::any_of(playlists.begin(), playlists.end(), [&](const json::value& entry) {
        const json::object* playlist = entry.if_object();
        return playlist && GetString(*playlist, "id") != except && SameName(GetString(*playlist, "name"), name);
    });
}

json::array TracksOnce(const std::vector<json::object>& tracks) {
    json::array list;
    for (const json::object& track : tracks) AddTrackOnce(list, track);
    return list;
}

// The pointer leads into the array and is good only until entries are added or removed.
json::object* FindPlaylistToChange(json::array& playlists, std::string_view id) {
    for (json::value& entry : playlists)
        if (json::object* playlist = entry.if_object(); playlist && GetString(*playlist, "id") == id) return playlist;
    return nullptr;
}

// The playlist's tracks without those at the given positions (others are left alone).
json::array WithoutPositions(const json::array& tracks, const std::vector<int64_t>& positions) {
    // All positions refer to the list as it came in, so removing 0 and 1 from A, B, C leaves C.
    // The set makes a repeated position count once.
    const std::set<int64_t> drop(positions.begin(), positions.end());
    json::array kept;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!drop.count(static_cast<int64_t>(i))) kept.push_back(tracks[i]);
    return kept;
}

}  // namespace

std::string NewPlaylistId() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id = "pl-";
    // Twelve bytes give twelve characters after "pl-". The remainder keeps the index within the 36
    // digits: byte 47 gives 11, which is 'b'. The unsigned type keeps it from being negative.
    for (const unsigned char byte : RandomBytes(12)) id.push_back(kDigits[byte % 36]);
    return id;
}

const json::object* FindPlaylist(const json::array& playlists, std::string_view id) {
    for (const json::value& entry : playlists)
        if (const json::object* playlist = entry.if_object(); playlist && GetString(*playlist, "id") == id) return playlist;
    return nullptr;
}

PlaylistResult AddPlaylist(json::array& playlists, std::string_view id, std::string_view name,
                           const std::vector<json::object>& tracks, std::string_view now) {
    if (FindPlaylist(playlists, id)) return PlaylistResult::Unchanged;
    if (NameTaken(playlists, name, id)) return PlaylistResult::NameTaken;
    json::object playlist;
    playlist["id"] = id;
    playlist["name"] = TrimView(name);
    playlist["tracks"] = TracksOnce(tracks);
    playlist["createdAt"] = now;
    playlists.emplace_back(std::move(playlist));
    return PlaylistResult::Changed;
}

// The order is fixed: start from the replacement or the stored list, remove positions, then add.
// With A, B, C, removing position 0 and adding A therefore gives B, C, A.
PlaylistResult ChangePlaylist(json::array& playlists, std::string_view id, const PlaylistChange& change,
                              std::string_view now) {
    json::object* playlist = FindPlaylistToChange(playlists, id);
    if (!playlist) return PlaylistResult::NotFound;
    if (change.name && NameTaken(playlists, *change.name, id)) return PlaylistResult::NameTaken;
    // Points into the playlist, so the comparison below has to come before "tracks" is
    // overwritten.
    const json::array* stored = GetArray(*playlist, "tracks");
    json::array tracks = change.replaceTracks ? TracksOnce(*change.replaceTracks) : stored ? *stored : json::array();
    if (!change.removeAt.empty()) tracks = WithoutPositions(tracks, change.removeAt);
    for (const json::object& track : change.add) AddTrackOnce(tracks, track);

    // Compared exactly, unlike in NameTaken, so a change of case alone is a rename.
    const bool renamed = change.name && GetString(*playlist, "name") != TrimView(*change.name);
    // A playlist without a tracks array counts as changed, so its first edit gives it one.
    const bool tracksChanged = !stored || tracks != *stored;
    // Returning here keeps "updatedAt" from moving when nothing is different.
    if (!renamed && !tracksChanged) return PlaylistResult::Unchanged;
    if (renamed) (*playlist)["name"] = TrimView(*change.name);
    (*playlist)["tracks"] = std::move(tracks);
    (*playlist)["updatedAt"] = now;
    return PlaylistResult::Changed;
}

PlaylistResult RemovePlaylist(json::array& playlists, std::string_view id) {
    // remove_if takes out each entry with this id, and the size tells whether there was one.
    const auto before = playlists.size();
    playlists.erase(std::remove_if(playlists.begin(), playlists.end(), [&](const json::value& entry) {
                        const json::object* playlist = entry.if_object();
                        return playlist && GetString(*playlist, "id") == id;
                    }),
                    playlists.end());
    return playlists.size() == before ? PlaylistResult::NotFound : PlaylistResult::Changed;
}

}  // namespace subsonic
