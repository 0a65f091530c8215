#pragma once

#include "collection/shuffled_albums.h"
#include "collection/track_facts.h"
#include "common/status.h"
#include "lib/sqlite/sqlite_db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The collection's answers, read from its tables and written as JSON text.
// Each fills `out` with the whole answer; "not found" is a successful read
// that leaves `out` empty.
namespace collection {

struct Page {
    int64_t offset = 0;
    int64_t size = 50;
};

enum class ArtistOrder { Name, Albums, Tracks };
enum class AlbumOrder { Name, Artist, Year, YearOldest, Added, Played, Random };

struct AlbumFilter {
    std::string genre;  // as listed; "" for every genre
    int64_t fromYear = 0, toYear = 0;  // 0 when open
    uint64_t seed = 0;  // for the random order
    bool playedOnly = false;  // only albums played at least once
};

// A page for each group of a search.
struct SearchPages {
    Page artists{0, 20};
    Page albums{0, 20};
    Page tracks{0, 20};
};

// How the albums of a list of tracks are ordered: by where the first track of
// each stands in the list, or by how many of its tracks the list holds.
enum class ListedAlbumOrder { FirstListed, MostListed };

Status ReadArtists(sqlite::Database& database, const Page& page, ArtistOrder order, std::string& out);
Status ReadArtist(sqlite::Database& database, const std::string& id, std::string& out);
// The random order is read through `shuffles`, which keeps it between pages.
Status ReadAlbums(sqlite::Database& database, const Page& page, AlbumOrder order, const AlbumFilter& filter,
                  ShuffledAlbums& shuffles, std::string& out);
Status ReadAlbum(sqlite::Database& database, const std::string& id, std::string& out);
Status ReadGenres(sqlite::Database& database, const Page& page, std::string& out);
Status ReadYears(sqlite::Database& database, const Page& page, std::string& out);
Status ReadSearch(sqlite::Database& database, const std::string& text, int64_t size, std::string& out);
// The tracks with these player keys, one for each key in its order (a key filed in several
// sources gives the first source's track; a key the collection does not know gives null):
// {"ok":true,"tracks":[{...},null,...]}.
Status ReadTracksByKeys(sqlite::Database& database, const std::vector<std::string>& keys, std::string& out);
// The object the player keeps for the track, as the source gave it (to put in the player's
// own lists); `out` stays empty when the collection has no such track.
Status ReadStoredTrack(sqlite::Database& database, Source source, const std::string& key, std::string& out);
// Like ReadSearch with a page for each group; an empty text lists everything
// (apps read the whole collection that way).
Status ReadSearchPages(sqlite::Database& database, const std::string& text, const SearchPages& pages, std::string& out);
// One track as an album's answer writes it; `out` stays empty when it is unknown.
Status ReadTrack(sqlite::Database& database, Source source, const std::string& key, std::string& out);
// A JSON array of at most `size` tracks in random order, of the filter's genre and years.
Status ReadRandomTracks(sqlite::Database& database, int64_t size, const AlbumFilter& filter, std::string& out);
// A page of the genre's tracks, as a list answer.
Status ReadGenreTracks(sqlite::Database& database, const std::string& genre, const Page& page, std::string& out);
// A page of the albums of the tracks with these keys (the player's), as a list answer.
Status ReadAlbumsOfTracks(sqlite::Database& database, const std::vector<std::string>& keys, ListedAlbumOrder order,
                          const Page& page, std::string& out);
// The address of the album's picture; nothing when the album is unknown or has none.
Status ReadCover(sqlite::Database& database, const std::string& id, std::optional<std::string>& address);

}  // namespace collection
