/*
 * Stars and unstars songs, albums and artists, and lists what is starred. Songs are kept as track
 * objects in the player's "library" section, albums and artists through the collection database.
 * StarOrUnstar sorts the ids by kind and makes its checks before the first write, so a request
 * refused for an unknown album or artist, or for a malformed song id, changes nothing. The library
 * is then written before the other stars. GetStarred2 reads both stores back and puts artists,
 * albums and songs into one list.
 */
#include "collection/collection_index.h"
#include "collection/collection_queries.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "subsonic/app_records.h"
#include "subsonic/collection_elements.h"
#include "subsonic/player_sections.h"
#include "subsonic/player_tracks.h"
#include "subsonic/song_ids.h"
#include "subsonic/starred_marks.h"
#include "subsonic/subsonic_methods.h"
#include "subsonic/track_lists.h"

#include <boost/json/array.hpp>

// Stars: a starred song is a favourite in the player's Library (so the player and the apps
// share one list of favourites); albums and artists, which the player cannot star, are kept
// beside the collection.
namespace subsonic {
namespace {

namespace json = boost::json;

constexpr std::string_view kLibrary = "library";

struct StarTargets {
    std::vector<std::string> songs, albums, artists;
};

// substr stops at the end of the text, so an id shorter than three characters is compared as it is
// and simply does not match.
bool IsAlbumId(std::string_view id) { return id.substr(0, 3) == "al_"; }
bool IsArtistId(std::string_view id) { return id.substr(0, 3) == "ar_"; }

// "id" may name a song, an album or an artist; "albumId" and "artistId" name those.
StarTargets TargetsOf(const Request& request) {
    // Under "id" whatever lacks an album or artist prefix counts as a song, malformed ids
    // included; those are refused later, when the song id is parsed. Ids under "albumId" and
    // "artistId" are taken without a look at their prefix, and CheckKnown decides whether they
    // exist.
    StarTargets targets;
    for (std::string& id : request.All("id")) {
        if (IsAlbumId(id)) targets.albums.push_back(std::move(id));
        else if (IsArtistId(id)) targets.artists.push_back(std::move(id));
        else targets.songs.push_back(std::move(id));
    }
    for (std::string& id : request.All("albumId")) targets.albums.push_back(std::move(id));
    for (std::string& id : request.All("artistId")) targets.artists.push_back(std::move(id));
    return targets;
}

Outcome Failed(const Status& status) { return Outcome::Error(ErrorCode::Generic, status.message); }

// 70 unless the collection has every album and artist named.
std::optional<Outcome> CheckKnown(MethodCall& call, const StarTargets& targets) {
    // Stops at the first id that cannot be read or found, and tells a failed read apart from a
    // missing entry. StarOrUnstar runs this for unstar as well as for star.
    const auto check = [&](const std::vector<std::string>& ids, bool albums) -> std::optional<Outcome> {
        for (const std::string& id : ids) {
            const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
                return albums ? collection::ReadAlbum(db, id, out) : collection::ReadArtist(db, id, out);
            });
            if (!read.ok) return ReadFailure(read);
            if (!read.found) return Outcome::Error(ErrorCode::NotFound, (albums ? "Album" : "Artist") + std::string(" not found: ") + id + ".");
        }
        return std::nullopt;
    };
    if (auto failed = check(targets.albums, true)) return failed;
    return check(targets.artists, false);
}

// The time is taken once, before the loop, so the albums and artists of one request share the same
// star time. The pairs hold pointers to avoid copying the id lists. The first failure ends the
// loop and is returned.
Status StarOthers(MethodCall& call, const StarTargets& targets, bool star) {
    const std::string now = UtcNowIso8601();
    return call.services.collection.Read([&](sqlite::Database& db) {
        for (const auto& [ids, kind] : {std::pair{&targets.albums, StarKind::Album}, std::pair{&targets.artists, StarKind::Artist}})
            for (const std::string& id : *ids)
                if (Status done = star ? Star(db, kind, id, now) : Unstar(db, kind, id); !done.ok) return done;
        return Status::Success();
    });
}

Outcome StarOrUnstar(MethodCall& call, bool star) {
    const StarTargets targets = TargetsOf(call.request);
    // The error names "id" even though "albumId" or "artistId" alone would have been enough.
    if (targets.songs.empty() && targets.albums.empty() && targets.artists.empty()) return MissingParameter("id");
    if (auto failed = CheckKnown(call, targets)) return *failed;
    // A placeholder for PlayerTracksOfSongs to fill; it is returned only when that call gives no
    // tracks.
    Outcome failure = Outcome::Written();
    std::vector<json::object> tracks;
    // Starring needs the whole track objects, since those are what the library stores, and stamps
    // them with one shared time. Unstarring skips this lookup and removes by key alone.
    if (star) {
        auto found = PlayerTracksOfSongs(call.services, targets.songs, failure);
        if (!found) return failure;
        const std::string now = UtcNowIso8601();
        for (json::object& track : *found) track[kStarredAtMember] = now;
        tracks = std::move(*found);
    }
    // The keys serve both directions: unstar removes by them, and for star a non-empty list is
    // what opens the library edit. The source in the id is dropped here, so "tr0-abc" and
    // "tr1-abc" both unstar the entry that has the key "abc".
    std::vector<std::string> keys;
    for (const std::string& id : targets.songs) {
        const auto ref = ParseSongId(id);
        if (!ref) return Outcome::Error(ErrorCode::NotFound, "Song not found: " + id + ".");
        keys.push_back(ref->key);
    }
    if (!keys.empty()) {
        const Status saved = EditPlayerSection(*call.services.player, kLibrary, [&](const json::value& current) -> std::optional<json::value> {
            // A section that is not an array counts as an empty library, so the first star creates
            // the array.
            json::array library = current.is_array() ? current.as_array() : json::array();
            // The call stands before "|| changed" on purpose: the other way round, the first
            // success would short-circuit the rest, and starring three new songs would add just
            // one.
            bool changed = false;
            if (star)
                for (const json::object& track : tracks) changed = AddTrackOnce(library, track) || changed;
            else
                for (const std::string& key : keys) changed = RemoveTrack(library, key) || changed;
            // Returning no value tells the edit that there is nothing new to store, as when the
            // unstarred songs were not in the library.
            if (!changed) return std::nullopt;
            return json::value(std::move(library));
        });
        if (!saved.ok) return Failed(saved);
    }
    if (Status saved = StarOthers(call, targets, star); !saved.ok) return Failed(saved);
    return Outcome::Answer(Element("answer"));
}

Outcome StarMethod(MethodCall& call) { return StarOrUnstar(call, true); }
Outcome UnstarMethod(MethodCall& call) { return StarOrUnstar(call, false); }

// Copies the starred ids out first and looks each one up in a read of its own afterwards. Returns
// nothing on success and the error to send on failure.
std::optional<Outcome> AddStarredGroups(MethodCall& call, Element& list) {
    std::vector<Starred> albums, artists;
    const Status read = call.services.collection.Read([&](sqlite::Database& db) {
        if (Status ok = ReadStarred(db, StarKind::Artist, artists); !ok.ok) return ok;
        return ReadStarred(db, StarKind::Album, albums);
    });
    if (!read.ok) return Failed(read);
    for (const Starred& artist : artists) {
        const CollectionRead found = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
            return collection::ReadArtist(db, artist.id, out);
        });
        if (!found.ok) return ReadFailure(found);
        if (!found.found) continue;  // no longer in the collection
        Element element = ArtistElement(found.answer.as_object().at("artist").as_object());
        element.Set("starred", artist.since);
        list.AddItem(std::move(element));
    }
    for (const Starred& album : albums) {
        const CollectionRead found = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
            return collection::ReadAlbum(db, album.id, out);
        });
        if (!found.ok) return ReadFailure(found);
        // As with artists, an album that has left the collection is passed over instead of failing
        // the whole list.
        if (!found.found) continue;
        Element element = AlbumElement(found.answer.as_object().at("album").as_object());
        element.Set("starred", album.since);
        list.AddItem(std::move(element));
    }
    return std::nullopt;
}

Outcome GetStarred2(MethodCall& call) {
    Element body("answer");
    Element& list = body.Add("starred2");
    if (auto failed = AddStarredGroups(call, list)) return *failed;
    json::value library;
    if (Status read = ReadPlayerSection(*call.services.player, kLibrary, library); !read.ok) return Failed(read);
    const json::array favourites = library.is_array() ? library.as_array() : json::array();
    const CollectionRead listed = ReadListedTracks(call.services, favourites);
    if (!listed.ok) return ReadFailure(listed);
    const json::array& tracks = listed.answer.as_object().at("tracks").as_array();
    // Tracks and favourites are paired by position, so this relies on ReadListedTracks keeping the
    // order and leaving a slot for a favourite it cannot list. If slot 1 of three is not an
    // object, it is skipped and slot 2 still takes its time from favourite 2.
    for (std::size_t i = 0; i < tracks.size() && i < favourites.size(); ++i) {
        if (!tracks[i].is_object()) continue;
        const std::string since = favourites[i].is_object() ? GetString(favourites[i].as_object(), kStarredAtMember) : "";
        Element song = SongElement(tracks[i].as_object());
        // A favourite without a time still gets a "starred" value. MarkStarred passes over
        // elements that already have one, so the attribute is not added twice.
        song.Set("starred", since.empty() ? kUnknownStarTime : std::string_view(since));
        list.AddItem(std::move(song));
    }
    return Outcome::Answer(std::move(body));
}

constexpr Method kStarMethods[] = {
    {"star", StarMethod, MethodRight::CreateOrEdit},
    {"unstar", UnstarMethod, MethodRight::CreateOrEdit},
    {"getStarred2", GetStarred2, MethodRight::View},
};

}  // namespace

MethodTable StarMethods() { return kStarMethods; }

}  // namespace subsonic
