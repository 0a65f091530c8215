/*
 * Answers the protocol's playlist calls. Reading loads the playlists section, looks its tracks up
 * in the collection and builds elements from those the collection knows. Writing first resolves
 * songs, id and time, then hands Save a change function from playlist_edits. Two results have to
 * be checked afterwards: the Outcome says whether the save worked, the PlaylistResult whether the
 * change was possible. Helpers returning an optional Outcome give nothing on success and the error
 * to answer otherwise.
 */
#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "subsonic/collection_elements.h"
#include "subsonic/player_sections.h"
#include "subsonic/player_tracks.h"
#include "subsonic/playlist_edits.h"
#include "subsonic/subsonic_methods.h"

#include <boost/json/array.hpp>

#include <cmath>

// The player's playlists as the apps see and change them: each change is a save of the
// player's playlists section, so it shows in the open player screens at once.
namespace subsonic {
namespace {

namespace json = boost::json;

constexpr std::string_view kSection = "playlists";
// The time of a playlist saved before the player kept one.
constexpr std::string_view kUnknownTime = "1970-01-01T00:00:00Z";

Outcome PlaylistNotFound(std::string_view id) {
    return Outcome::Error(ErrorCode::NotFound, "Playlist not found: " + std::string(id) + ".");
}

// Meant for NotFound and NameTaken only: any other result would be worded as a name clash, so
// callers test for these two first.
Outcome Refused(PlaylistResult result, std::string_view id, std::string_view name) {
    if (result == PlaylistResult::NotFound) return PlaylistNotFound(id);
    return Outcome::Error(ErrorCode::Generic,
                          "There is already a playlist called \u201c" + std::string(name) + "\u201d. Choose another name.");
}

Outcome SaveFailed(const Status& status) { return Outcome::Error(ErrorCode::Generic, status.message); }

std::optional<Outcome> ReadPlaylists(MethodCall& call, json::array& playlists) {
    json::value section;
    if (Status read = ReadPlayerSection(*call.services.player, kSection, section); !read.ok) return SaveFailed(read);
    // A section that is not an array counts as having no playlists rather than as an error.
    if (section.is_array()) playlists = std::move(section.as_array());
    return std::nullopt;
}

// Gives the app a time even when the playlist has none stored.
std::string TimeOf(const json::object& playlist, std::string_view member) {
    const std::string text = GetString(playlist, member);
    return text.empty() ? std::string(kUnknownTime) : text;
}

// The playlist element; with `withEntries`, its songs as entries.
Element PlaylistElement(const json::object& playlist, const std::vector<const json::object*>& tracks,
                        const AppUser& user, bool withEntries) {
    Element element("playlist");
    double seconds = 0;
    // Added up unrounded and rounded once at the end: two songs of 200.4 seconds give 401, where
    // rounding each first would give 400. A track without a duration adds nothing.
    for (const json::object* track : tracks) seconds += GetDouble(*track, "duration", 0);
    const std::string created = TimeOf(playlist, "createdAt");
    const std::string changed = GetString(playlist, "updatedAt");
    // songCount and duration cover the tracks passed in, which callers limit to those the
    // collection knows, so they agree with the entries shown. A playlist never changed reports its
    // creation time as "changed".
    element.Set("id", GetString(playlist, "id"))
        .Set("name", GetString(playlist, "name"))
        // The player's playlists belong to the whole shop: every app user may change them.
        .Set("owner", user.userName)
        .Set("public", true)
        .Set("songCount", static_cast<int64_t>(tracks.size()))
        .Set("duration", static_cast<int64_t>(std::llround(seconds)))
        .Set("created", created)
        .Set("changed", changed.empty() ? created : changed);
    // The first known track lends its album cover. The test matters, as front() must not be called
    // on an empty vector.
    if (!tracks.empty()) element.SetIfAny("coverArt", GetString(*tracks.front(), "albumId"));
    if (withEntries)
        for (const json::object* track : tracks) element.AddItem(SongElement(*track, "entry"));
    return element;
}

// A playlist without a tracks array is read as an empty one.
std::optional<Outcome> ListedTracksOf(MethodCall& call, const json::object& playlist, CollectionRead& listed) {
    const json::array* tracks = GetArray(playlist, "tracks");
    listed = ReadListedTracks(call.services, tracks ? *tracks : json::array());
    if (!listed.ok) return ReadFailure(listed);
    return std::nullopt;
}

// The stored playlist with that id and its tracks as the collection lists them (null for
// those it does not know); the element points into `playlists`.
struct ListedPlaylist {
    json::array playlists;
    const json::object* playlist = nullptr;
    CollectionRead tracks;
};

// Fills the caller's struct in place. A copy of it would leave `playlist` pointing into the array
// of the first one, so pass it by reference.
std::optional<Outcome> ReadListedPlaylist(MethodCall& call, std::string_view id, ListedPlaylist& listed) {
    if (auto failed = ReadPlaylists(call, listed.playlists)) return failed;
    listed.playlist = FindPlaylist(listed.playlists, id);
    if (!listed.playlist) return PlaylistNotFound(id);
    return ListedTracksOf(call, *listed.playlist, listed.tracks);
}

// Reads the section afresh instead of reusing what a caller had. After createPlaylist the app thus
// sees what was stored, for instance without repeated songs.
Outcome AnswerPlaylist(MethodCall& call, std::string_view id) {
    ListedPlaylist listed;
    if (auto failed = ReadListedPlaylist(call, id, listed)) return *failed;
    Element body("answer");
    body.Add("playlist") = PlaylistElement(*listed.playlist, KnownTracks(listed.tracks), call.user, true);
    return Outcome::Answer(std::move(body));
}

// Needs a collection read for each playlist, because even the count and duration depend on which
// tracks are still known. One failed read fails the whole answer.
Outcome GetPlaylists(MethodCall& call) {
    json::array playlists;
    if (auto failed = ReadPlaylists(call, playlists)) return *failed;
    Element body("answer");
    Element& list = body.Add("playlists");
    for (const json::value& entry : playlists) {
        if (!entry.is_object()) continue;
        CollectionRead listed;
        if (auto failed = ListedTracksOf(call, entry.as_object(), listed)) return *failed;
        list.AddItem(PlaylistElement(entry.as_object(), KnownTracks(listed), call.user, false));
    }
    return Outcome::Answer(std::move(body));
}

Outcome GetPlaylist(MethodCall& call) {
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    return AnswerPlaylist(call, *id);
}

// Saves one change of the playlists section; the result says what came of it.
Outcome Save(MethodCall& call, const std::function<PlaylistResult(json::array&)>& change, PlaylistResult& result) {
    // The change may run several times, each on a newer copy, and `result` then holds what the
    // last run said. Nothing is saved unless that is Changed, yet EditPlayerSection still reports
    // success, so callers must look at `result` even when the Outcome is no error.
    const Status saved = EditPlayerSection(*call.services.player, kSection, [&](const json::value& current) -> std::optional<json::value> {
        // Works on its own copy, as `current` is const; a section that is not an array starts out
        // empty.
        json::array playlists = current.is_array() ? current.as_array() : json::array();
        result = change(playlists);
        if (result != PlaylistResult::Changed) return std::nullopt;
        return json::value(std::move(playlists));
    });
    if (!saved.ok) return SaveFailed(saved);
    return Outcome::Answer(Element("answer"));
}

// createPlaylist: a new playlist with `name`, or with `playlistId` that playlist's songs
// replaced by those given (and its name, when one is given).
Outcome CreatePlaylist(MethodCall& call) {
    const auto existing = call.request.Param("playlistId");
    const std::string name = Trim(call.request.Text("name"));
    // A name is needed only for a new playlist; with playlistId an absent or blank one keeps the
    // stored name.
    if (!existing && name.empty()) return MissingParameter("name");
    // Only a starting value: it is returned just when a lookup failed, and by then the lookup has
    // put its error here.
    Outcome failure = Outcome::Written();
    const auto tracks = PlayerTracksOfSongs(call.services, call.request.All("songId"), failure);
    if (!tracks) return failure;
    const std::string now = UtcNowIso8601();
    PlaylistResult result = PlaylistResult::Unchanged;
    // Chosen outside the change function so that a repeated run adds the same playlist. With an id
    // made inside, each run would describe a different one.
    const std::string id = existing ? *existing : NewPlaylistId();
    const Outcome saved = Save(call, [&](json::array& playlists) {
        if (!existing) return AddPlaylist(playlists, id, name, *tracks, now);
        PlaylistChange change;
        if (!name.empty()) change.name = name;
        // Set even when no songs were given, so playlistId without songId empties the playlist.
        change.replaceTracks = *tracks;
        return ChangePlaylist(playlists, id, change, now);
    }, result);
    if (saved.kind == Outcome::Kind::Error) return saved;
    // Unchanged is no refusal: the playlist already is as asked, and the app gets it as after a
    // save.
    if (result == PlaylistResult::NotFound || result == PlaylistResult::NameTaken) return Refused(result, id, name);
    return AnswerPlaylist(call, id);
}

// The stored positions of the songs an app sees (those the collection knows), in order.
std::optional<Outcome> VisiblePositions(MethodCall& call, std::string_view id, std::vector<int64_t>& positions) {
    ListedPlaylist listed;
    if (auto failed = ReadListedPlaylist(call, id, listed)) return failed;
    const json::array* tracks = GetArray(listed.tracks.answer.as_object(), "tracks");
    // The index in the app's view leads to the index in the store: for A, a track no longer known,
    // and C, the positions are 0 and 2.
    for (std::size_t i = 0; tracks && i < tracks->size(); ++i)
        if ((*tracks)[i].is_object()) positions.push_back(static_cast<int64_t>(i));
    return std::nullopt;
}

Outcome UpdatePlaylist(MethodCall& call) {
    const auto id = call.request.Param("playlistId");
    if (!id) return MissingParameter("playlistId");
    PlaylistChange change;
    // A blank name is treated as not given, so this call cannot leave a playlist without a name.
    if (const auto name = call.request.Param("name"); name && !Trim(*name).empty()) change.name = Trim(*name);
    Outcome failure = Outcome::Written();
    const auto added = PlayerTracksOfSongs(call.services, call.request.All("songIdToAdd"), failure);
    if (!added) return failure;
    // Songs to add are all resolved before anything is saved; one unknown id refuses the whole
    // update, its removals and new name included.
    change.add = *added;
    const auto removals = call.request.Numbers("songIndexToRemove");
    if (!removals) return Outcome::Error(ErrorCode::Generic, "The parameter songIndexToRemove is not a valid number.");
    if (!removals->empty()) {
        // The app counts the songs it was shown; the player's list may hold more.
        std::vector<int64_t> visible;
        if (auto failed = VisiblePositions(call, *id, visible)) return *failed;
        // With visible positions 0 and 2, the app's index 1 removes stored position 2. Indexes
        // outside the shown list are skipped; the range test also keeps a negative one from
        // reaching the vector.
        for (const int64_t index : *removals)
            if (index >= 0 && index < static_cast<int64_t>(visible.size())) change.removeAt.push_back(visible[index]);
    }
    const std::string now = UtcNowIso8601();
    PlaylistResult result = PlaylistResult::Unchanged;
    const Outcome saved = Save(call, [&](json::array& playlists) { return ChangePlaylist(playlists, *id, change, now); }, result);
    if (saved.kind == Outcome::Kind::Error) return saved;
    if (result == PlaylistResult::NotFound || result == PlaylistResult::NameTaken)
        return Refused(result, *id, change.name.value_or(""));
    // An empty answer means success, also when the playlist already was as asked.
    return Outcome::Answer(Element("answer"));
}

Outcome DeletePlaylist(MethodCall& call) {
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    PlaylistResult result = PlaylistResult::Unchanged;
    // Deleting a playlist that is already gone saves nothing and is answered as not found.
    const Outcome saved = Save(call, [&](json::array& playlists) { return RemovePlaylist(playlists, *id); }, result);
    if (saved.kind == Outcome::Kind::Error) return saved;
    if (result == PlaylistResult::NotFound) return PlaylistNotFound(*id);
    return Outcome::Answer(Element("answer"));
}

// Ties each protocol name to its handler and the right it needs: the two reading calls ask for
// View, the three that save ask for CreateOrEdit. The handlers make no check of rights themselves,
// so a new row needs the fitting right here.
constexpr Method kPlaylistMethods[] = {
    {"getPlaylists", GetPlaylists, MethodRight::View},
    {"getPlaylist", GetPlaylist, MethodRight::View},
    {"createPlaylist", CreatePlaylist, MethodRight::CreateOrEdit},
    {"updatePlaylist", UpdatePlaylist, MethodRight::CreateOrEdit},
    {"deletePlaylist", DeletePlaylist, MethodRight::CreateOrEdit},
};

}  // namespace

MethodTable PlaylistMethods() { return kPlaylistMethods; }

}  // namespace subsonic
