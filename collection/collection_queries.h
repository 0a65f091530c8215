#pragma once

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
enum class AlbumOrder { Name, Artist, Year, Added, Played, Random };

struct AlbumFilter {
    std::string genre;  // as listed; "" for every genre
    int64_t fromYear = 0, toYear = 0;  // 0 when open
    uint64_t seed = 0;  // for the random order
};

Status ReadArtists(sqlite::Database& database, const Page& page, ArtistOrder order, std::string& out);
Status ReadArtist(sqlite::Database& database, const std::string& id, std::string& out);
Status ReadAlbums(sqlite::Database& database, const Page& page, AlbumOrder order, const AlbumFilter& filter,
                  std::string& out);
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
// The address of the album's picture; nothing when the album is unknown or has none.
Status ReadCover(sqlite::Database& database, const std::string& id, std::optional<std::string>& address);

}  // namespace collection
