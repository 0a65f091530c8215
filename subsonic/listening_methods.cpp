/*
 * Answers the methods about what an app plays. Scrobble either notes a song as playing now or puts
 * finished plays on top of the player's recent list, and GetNowPlaying reads those notes back. The
 * play queue is kept by user name as song ids. Both listings look their ids up in the collection
 * again when asked, so they show each song as it is listed then and leave out those that are gone.
 */
#include "collection/collection_index.h"
#include "collection/collection_queries.h"
#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "subsonic/app_records.h"
#include "subsonic/collection_elements.h"
#include "subsonic/now_playing.h"
#include "subsonic/player_sections.h"
#include "subsonic/player_tracks.h"
#include "subsonic/song_ids.h"
#include "subsonic/subsonic_methods.h"
#include "subsonic/track_lists.h"

#include <boost/json/array.hpp>

#include <algorithm>
#include <chrono>

// What the apps play: a play they report joins the player's recently played list (as a
// play in the player does), what is playing now is kept for getNowPlaying, and each app
// user's play queue is kept so another app can take it up.
namespace subsonic {
namespace {

namespace json = boost::json;

Outcome Failed(const Status& status) { return Outcome::Error(ErrorCode::Generic, status.message); }

// The song as the collection lists it; nothing when it is gone.
std::optional<json::object> ListedSong(MethodCall& call, std::string_view id, Outcome& failure) {
    // Only a collection that could not be read writes to failure. An id that does not parse or is
    // not found gives nothing and leaves failure alone, so a caller that starts with
    // Outcome::Written() can tell a song to skip from an error to return.
    const auto ref = ParseSongId(id);
    if (!ref) return std::nullopt;
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadTrack(db, ref->source, ref->key, out);
    });
    if (!read.ok) failure = ReadFailure(read);
    if (!read.ok || !read.found || !read.answer.is_object()) return std::nullopt;
    return read.answer.as_object();
}

// Plays sent together (an app that was offline) go on the list oldest first, so the newest ends on top.
std::vector<std::string> InPlayedOrder(const Request& request) {
    std::vector<std::string> ids = request.All("id");
    const auto times = request.Numbers("time");
    // Without exactly one time for each id, the order of the request stands. Otherwise ids a, b, c
    // with times 30, 10, 20 become b, c, a, and plays with equal times keep their order.
    if (!times || times->size() != ids.size()) return ids;
    std::vector<std::pair<int64_t, std::string>> plays;
    for (std::size_t i = 0; i < ids.size(); ++i) plays.emplace_back((*times)[i], ids[i]);
    std::stable_sort(plays.begin(), plays.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < plays.size(); ++i) ids[i] = plays[i].second;
    return ids;
}

Outcome Scrobble(MethodCall& call) {
    const std::vector<std::string> ids = InPlayedOrder(call.request);
    if (ids.empty()) return MissingParameter("id");
    Outcome failure = Outcome::Written();
    const auto tracks = PlayerTracksOfSongs(call.services, ids, failure);
    if (!tracks) return failure;
    // A play that is not a submission is only noted as playing now. The ids are in played order,
    // so the last one is the newest. This branch comes before the mayEdit test, so members without
    // that right are noted too.
    if (!call.request.Flag("submission", true)) {
        if (call.services.nowPlaying)
            call.services.nowPlaying->Playing(call.user.userName, ids.back(), call.request.Text("c"),
                                              NowPlaying::Clock::now());
        return Outcome::Answer(Element("answer"));
    }
    // A member who may not change the player's lists plays on without a trace, as in the player.
    if (!call.user.mayEdit) return Outcome::Answer(Element("answer"));
    const Status saved = EditPlayerSection(*call.services.player, "recent", [&](const json::value& current) -> std::optional<json::value> {
        // A section that is not an array counts as an empty list.
        json::array recent = current.is_array() ? current.as_array() : json::array();
        bool changed = false;
        // PutOnTop stands to the left of || so that it runs for each track; the other way round,
        // the first change would keep the later tracks off the list.
        for (const json::object& track : *tracks) changed = PutOnTop(recent, track) || changed;
        if (!changed) return std::nullopt;
        return json::value(std::move(recent));
    });
    if (!saved.ok) return Failed(saved);
    return Outcome::Answer(Element("answer"));
}

Outcome GetNowPlaying(MethodCall& call) {
    Element body("answer");
    Element& list = body.Add("nowPlaying");
    if (!call.services.nowPlaying) return Outcome::Answer(std::move(body));
    // One clock reading serves both the choice of entries and their age in minutes.
    const auto now = NowPlaying::Clock::now();
    for (const NowPlaying::Entry& entry : call.services.nowPlaying->Current(now)) {
        Outcome failure = Outcome::Written();
        const auto song = ListedSong(call, entry.songId, failure);
        if (failure.kind == Outcome::Kind::Error) return failure;
        if (!song) continue;
        Element element = SongElement(*song, "entry");
        // Whole minutes, rounded down: a play that began 90 seconds ago shows 1.
        element.Set("username", entry.userName)
            .Set("minutesAgo", static_cast<int64_t>(std::chrono::duration_cast<std::chrono::minutes>(now - entry.since).count()))
            .Set("playerId", static_cast<int64_t>(0))
            .SetIfAny("playerName", entry.client);
        list.AddItem(std::move(element));
    }
    return Outcome::Answer(std::move(body));
}

Outcome SavePlayQueueMethod(MethodCall& call) {
    PlayQueue queue;
    queue.songIds = call.request.All("id");
    queue.current = call.request.Text("current");
    const auto position = call.request.Number("position", 0);
    if (!position) return Outcome::Error(ErrorCode::Generic, "The parameter position is not a valid number.");
    // A negative position is stored as 0; only one that cannot be read as a number is refused.
    queue.positionMs = std::max<int64_t>(*position, 0);
    queue.changed = UtcNowIso8601();
    queue.changedBy = call.request.Text("c");
    // The ids are all checked before the save, so one malformed id refuses the whole queue and
    // leaves the stored one as it was. The collection is not asked here; a song it lacks is left
    // out when the queue is read.
    for (const std::string& id : queue.songIds)
        if (!IsSongId(id)) return Outcome::Error(ErrorCode::NotFound, "Song not found: " + id + ".");
    const Status saved = call.services.collection.Read([&](sqlite::Database& db) {
        return SavePlayQueue(db, call.user.userName, queue);
    });
    if (!saved.ok) return Failed(saved);
    return Outcome::Answer(Element("answer"));
}

Outcome GetPlayQueue(MethodCall& call) {
    std::optional<PlayQueue> queue;
    const Status read = call.services.collection.Read([&](sqlite::Database& db) {
        return ReadPlayQueue(db, call.user.userName, queue);
    });
    if (!read.ok) return Failed(read);
    Element body("answer");
    // A user without a stored queue gets an answer with no playQueue element, not an error.
    if (!queue) return Outcome::Answer(std::move(body));
    Element& element = body.Add("playQueue");
    element.SetIfAny("current", queue->current)
        .Set("position", queue->positionMs)
        .Set("username", call.user.userName)
        .Set("changed", queue->changed)
        .Set("changedBy", queue->changedBy);
    for (const std::string& id : queue->songIds) {
        Outcome failure = Outcome::Written();
        const auto song = ListedSong(call, id, failure);
        // A failed read ends the call, so an app does not take a shortened queue for the real one.
        if (failure.kind == Outcome::Kind::Error) return failure;
        if (song) element.AddItem(SongElement(*song, "entry"));
    }
    return Outcome::Answer(std::move(body));
}

// The View right is enough to call scrobble, because Scrobble tests mayEdit itself before it
// touches the recent list.
constexpr Method kListeningMethods[] = {
    {"scrobble", Scrobble, MethodRight::View},
    {"getNowPlaying", GetNowPlaying, MethodRight::View},
    {"savePlayQueue", SavePlayQueueMethod, MethodRight::View},
    {"getPlayQueue", GetPlayQueue, MethodRight::View},
};

}  // namespace

MethodTable ListeningMethods() { return kListeningMethods; }

}  // namespace subsonic
