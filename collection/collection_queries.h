#pragma once

#include "collection/shuffled_albums.h"
#include "common/status.h"
#include "lib/sqlite/sqlite_db.h"

#include <cstdint>
#include <optional>
#include <string>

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
// The random order is read through `shuffles`, which keeps it between pages.
Status ReadAlbums(sqlite::Database& database, const Page& page, AlbumOrder order, const AlbumFilter& filter,
                  ShuffledAlbums& shuffles, std::string& out);
Status ReadAlbum(sqlite::Database& database, const std::string& id, std::string& out);
Status ReadGenres(sqlite::Database& database, const Page& page, std::string& out);
Status ReadYears(sqlite::Database& database, const Page& page, std::string& out);
Status ReadSearch(sqlite::Database& database, const std::string& text, int64_t size, std::string& out);
// The address of the album's picture; nothing when the album is unknown or has none.
Status ReadCover(sqlite::Database& database, const std::string& id, std::optional<std::string>& address);

}  // namespace collection
