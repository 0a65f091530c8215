/*
 * Adds star times to an answer that is already built. MarkStarred walks the tree once to see
 * whether anything can carry a star, reads the player's favourites and the app stars into maps,
 * then walks again and sets "starred" where a map has the element. KindOf decides in both walks,
 * so they agree on what can be marked.
 */
#include "subsonic/starred_marks.h"

#include "collection/collection_index.h"
#include "lib/json/json_reader.h"
#include "subsonic/app_records.h"
#include "subsonic/player_sections.h"
#include "subsonic/song_ids.h"
#include "subsonic/subsonic_methods.h"
#include "subsonic/track_lists.h"

#include <boost/json/array.hpp>

#include <unordered_map>

namespace subsonic {
namespace {

namespace json = boost::json;

using StarTimes = std::unordered_map<std::string, std::string>;

enum class Marked { None, Song, Album, Artist };

// What an element of the answer stands for, when it may carry a star.
Marked KindOf(const Element& element) {
    const std::string& name = element.Name();
    const std::string_view id = element.Attribute("id");
    // An element that already shows a star time is left out, because Element::Set appends and
    // would write the attribute a second time.
    if (id.empty() || !element.Attribute("starred").empty()) return Marked::None;
    if (name == "artist" && id.substr(0, 3) == "ar_") return Marked::Artist;
    if (name == "album" && id.substr(0, 3) == "al_") return Marked::Album;
    if ((name == "song" || name == "entry" || name == "child") && IsSongId(id)) return Marked::Song;
    return Marked::None;
}

bool ListsAnyMarkable(Element& body) {
    bool any = false;
    body.VisitBelow([&](Element& element) { any = any || KindOf(element) != Marked::None; });
    return any;
}

Status ReadFavourites(Services& services, StarTimes& songs) {
    // Without a player there are no favourites to show, which is not an error: albums and artists
    // can still be marked.
    if (!services.player) return Status::Success();
    json::value library;
    if (Status read = ReadPlayerSection(*services.player, "library", library); !read.ok) return read;
    if (!library.is_array()) return Status::Success();
    for (const json::value& track : library.as_array()) {
        // The empty-key check must come before as_object below, which needs an object; entries
        // without a key are skipped here.
        const std::string key = TrackKey(track);
        if (key.empty()) continue;
        const std::string since = GetString(track.as_object(), kStarredAtMember);
        // emplace keeps the first entry when a key occurs twice in the library.
        songs.emplace(key, since.empty() ? std::string(kUnknownStarTime) : since);
    }
    return Status::Success();
}

Status ReadAppStars(Services& services, StarTimes& albums, StarTimes& artists) {
    std::vector<Starred> starredAlbums, starredArtists;
    const Status read = services.collection.Read([&](sqlite::Database& db) {
        if (Status ok = ReadStarred(db, StarKind::Album, starredAlbums); !ok.ok) return ok;
        return ReadStarred(db, StarKind::Artist, starredArtists);
    });
    // The lists are moved over even after a failed read, so the maps may be incomplete then; the
    // caller has to check the returned status before using them.
    for (Starred& album : starredAlbums) albums.emplace(std::move(album.id), std::move(album.since));
    for (Starred& artist : starredArtists) artists.emplace(std::move(artist.id), std::move(artist.since));
    return read;
}

}  // namespace

Status MarkStarred(Services& services, Element& body) {
    if (!ListsAnyMarkable(body)) return Status::Success();
    StarTimes songs, albums, artists;
    if (Status read = ReadFavourites(services, songs); !read.ok) return read;
    if (Status read = ReadAppStars(services, albums, artists); !read.ok) return read;
    body.VisitBelow([&](Element& element) {
        const Marked kind = KindOf(element);
        if (kind == Marked::None) return;
        std::string key(element.Attribute("id"));
        if (kind == Marked::Song) {
            const auto song = ParseSongId(key);
            if (!song) return;
            // Favourites are mapped by the player's key, not by song id, so "tr0-abc" is looked up
            // as "abc" whatever its source digit.
            key = song->key;
        }
        const StarTimes& times = kind == Marked::Song ? songs : kind == Marked::Album ? albums : artists;
        if (const auto found = times.find(key); found != times.end()) element.Set("starred", found->second);
    });
    return Status::Success();
}

}  // namespace subsonic
