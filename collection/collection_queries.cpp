/*
 * Answers reads of the collection by running SQL over its tables and writing the rows straight
 * into `out` as JSON text. A read joins constant pieces of SQL, binds the caller's values through
 * a Binder, and lets AppendRows step the rows through a RowWriter. The writers take columns by
 * position, so a column list and its writer must change together. Paged lists count first, because
 * the total stands before the items. When a read fails, `out` may hold half an answer, so the
 * status has to be checked before the text is used.
 */
#include "collection/collection_queries.h"

#include "collection/collection_names.h"
#include "collection/track_facts.h"
#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>
#include <vector>

namespace collection {

namespace {

// WriteArtist reads these by position, 0 to 4.
constexpr std::string_view kArtistColumns = "id, name, album_count, track_count, cover";
// WriteAlbum reads these by position, 0 to 10. ReadAlbumsOfTracks spells out the same list with a
// table prefix and must keep the same order.
constexpr std::string_view kAlbumColumns =
    "id, title, artist, artist_id, year, genre, track_count, duration_ms, added, play_count, cover";
// WriteTrack reads these by position, 0 to 9. ReadTracksByKeys also relies on the object standing
// first, to tell a key without a track.
constexpr std::string_view kTrackColumns =
    "object, source, disc, track_number, year, duration_ms, album_id, artist_id, album, artist";
// The tracks with their objects, the tracks read first.
constexpr std::string_view kTracksWithObjects =
    " FROM collection_tracks CROSS JOIN collection_objects USING (source, track_key)";
// `track_number = 0` is 1 for a track without a number, so within a disc numbers 1, 2, 3 come
// first and unnumbered tracks follow by title. The track key settles what is still equal.
constexpr std::string_view kTrackOrder = " ORDER BY disc, track_number = 0, track_number, title_fold, track_key";
// Goes after the ORDER BY. A statement that ends in it needs BindPage for both values.
constexpr std::string_view kPaging = " LIMIT :size OFFSET :offset";

using Binder = std::function<Status(sqlite::Statement&)>;
using RowWriter = std::function<void(const sqlite::Statement&, std::string&)>;

// Runs the query and writes each row, separated by commas.
Status AppendRows(sqlite::Database& database, std::string_view sql, const Binder& bind, const RowWriter& write,
                  std::string& out) {
    // Only the commas between rows are written here; the caller puts the brackets around them. No
    // rows is a success that adds nothing, which the reads of a single artist or album use to
    // notice an unknown id.
    sqlite::Statement query;
    if (Status prepared = query.Prepare(database, sql); !prepared.ok) return prepared;
    if (Status bound = bind(query); !bound.ok) return bound;
    bool first = true;
    for (auto step = query.Next(); step != sqlite::Statement::Step::Done; step = query.Next()) {
        // Rows written before the error stay in `out`.
        if (step == sqlite::Statement::Step::Error) return Status::Failure(query.LastError());
        if (!first) out.push_back(',');
        first = false;
        write(query, out);
    }
    return Status::Success();
}

Status CountRows(sqlite::Database& database, std::string_view sql, const Binder& bind, int64_t& count) {
    sqlite::Statement query;
    if (Status prepared = query.Prepare(database, sql); !prepared.ok) return prepared;
    if (Status bound = bind(query); !bound.ok) return bound;
    // COUNT(*) without grouping yields exactly one row even over an empty table, so anything but a
    // row is a failure.
    if (query.Next() != sqlite::Statement::Step::Row) return Status::Failure(query.LastError());
    count = query.ColumnInt64(0);
    return Status::Success();
}

Status BindPage(sqlite::Statement& query, const Page& page) {
    if (Status bound = query.BindInt64(":size", page.size); !bound.ok) return bound;
    return query.BindInt64(":offset", page.offset);
}

// `first` leaves out the comma that parts a member from the one before it. NumberMember has no
// such choice, so an object cannot begin with a number member.
void Member(std::string& out, std::string_view name, std::string_view text, bool first = false) {
    if (!first) out.push_back(',');
    AppendJsonString(out, name);
    out.push_back(':');
    AppendJsonString(out, text);
}

void NumberMember(std::string& out, std::string_view name, double number) {
    out.push_back(',');
    AppendJsonString(out, name);
    out.push_back(':');
    AppendJsonNumber(out, number);
}

void WriteArtist(const sqlite::Statement& row, std::string& out) {
    out.push_back('{');
    Member(out, "id", row.ColumnText(0), true);
    Member(out, "name", row.ColumnText(1));
    NumberMember(out, "albumCount", static_cast<double>(row.ColumnInt64(2)));
    NumberMember(out, "trackCount", static_cast<double>(row.ColumnInt64(3)));
    Member(out, "cover", row.ColumnText(4));
    out.push_back('}');
}

void WriteAlbum(const sqlite::Statement& row, std::string& out) {
    out.push_back('{');
    Member(out, "id", row.ColumnText(0), true);
    Member(out, "title", row.ColumnText(1));
    Member(out, "artist", row.ColumnText(2));
    Member(out, "artistId", row.ColumnText(3));
    NumberMember(out, "year", static_cast<double>(row.ColumnInt64(4)));
    Member(out, "genre", row.ColumnText(5));
    NumberMember(out, "trackCount", static_cast<double>(row.ColumnInt64(6)));
    // Kept in milliseconds and answered in seconds: 245300 becomes 245.3.
    NumberMember(out, "duration", static_cast<double>(row.ColumnInt64(7)) / 1000.0);
    Member(out, "added", row.ColumnText(8));
    NumberMember(out, "playCount", static_cast<double>(row.ColumnInt64(9)));
    Member(out, "cover", row.ColumnText(10));
    out.push_back('}');
}

// White space alone counts as blank, so a tag of spaces does not keep the collection's own name
// from being shown.
bool IsBlank(const boost::json::object& object, std::string_view member) {
    const auto text = StringMember(object, member);
    return !text || TrimView(*text).empty();
}

// The object the player plays, with where it stands in its album.
void WriteTrack(const sqlite::Statement& row, std::string& out) {
    auto parsed = ParseJson(row.ColumnText(0));
    // Text that does not parse to an object gives an empty one, so the row still yields an entry,
    // made up of the column values alone.
    boost::json::object object = parsed && parsed->is_object() ? std::move(parsed->get_object()) : boost::json::object();
    // The track's own artist and album win when they hold text; the columns only fill a gap.
    if (IsBlank(object, "artist")) object["artist"] = row.ColumnText(9);
    if (IsBlank(object, "album")) object["album"] = row.ColumnText(8);
    // These members are replaced whatever the object held, so the answer carries the numbers the
    // tables sort by. A catalogue track stored with "3/12" as its track number is answered with 3.
    object["disc"] = row.ColumnInt64(2);
    object["trackNumber"] = row.ColumnInt64(3);
    object["year"] = row.ColumnInt64(4);
    object["duration"] = static_cast<double>(row.ColumnInt64(5)) / 1000.0;
    object["source"] = SourceName(static_cast<Source>(row.ColumnInt64(1)));
    object["albumId"] = row.ColumnText(6);
    object["artistId"] = row.ColumnText(7);
    AppendJson(out, object);
}

// Replaces what `out` held and leaves the items array and the object open; the caller closes both
// with "]}" once the rows are in. The offset is echoed as asked, even when it lies past the total.
void BeginList(std::string& out, int64_t total, const Page& page) {
    out = "{\"ok\":true,\"total\":" + std::to_string(total) + ",\"offset\":" + std::to_string(page.offset) + ",\"items\":[";
}

// Each order ends in the id. Without that last key rows that tie, such as artists with the same
// album count, could change places between two pages and be shown twice or missed.
std::string_view ArtistOrderSql(ArtistOrder order) {
    switch (order) {
        case ArtistOrder::Albums: return " ORDER BY album_count DESC, name_fold, id";
        case ArtistOrder::Tracks: return " ORDER BY track_count DESC, name_fold, id";
        case ArtistOrder::Name: break;
    }
    return " ORDER BY name_fold, id";
}

// Year puts the newest first and so leaves albums of unknown year, stored as 0, at the end;
// YearOldest puts those at the start.
std::string_view AlbumOrderSql(AlbumOrder order) {
    switch (order) {
        case AlbumOrder::Artist: return " ORDER BY artist_fold, year, title_fold, id";
        case AlbumOrder::Year: return " ORDER BY year DESC, title_fold, id";
        case AlbumOrder::YearOldest: return " ORDER BY year, title_fold, id";
        case AlbumOrder::Added: return " ORDER BY added DESC, title_fold, id";
        case AlbumOrder::Played: return " ORDER BY play_count DESC, title_fold, id";
        case AlbumOrder::Random: break;  // kept apart, see ReadShuffledAlbums
        case AlbumOrder::Name: break;
    }
    return " ORDER BY title_fold, artist_fold, id";
}

// Writes a placeholder only for a part of the filter that is set, and BindAlbumFilter tests the
// same conditions, so the two must change together. "WHERE 1" lets each condition begin with AND,
// whichever comes first.
std::string AlbumWhere(const AlbumFilter& filter) {
    std::string where = " WHERE 1";
    // An album is selected when at least one of its tracks has the genre, whatever genre the album
    // itself shows.
    if (!filter.genre.empty())
        where += " AND id IN (SELECT album_id FROM collection_tracks WHERE genre_fold = :genre)";
    // Year 0 means unknown. With only an upper bound, say 1980, 0 <= 1980 would let these albums
    // in.
    if (filter.fromYear > 0 || filter.toYear > 0) where += " AND year > 0";
    if (filter.playedOnly) where += " AND play_count > 0";
    if (filter.fromYear > 0) where += " AND year >= :from";
    if (filter.toYear > 0) where += " AND year <= :to";
    return where;
}

// The genre is folded here because it is compared with genre_fold; callers pass it as typed.
// `playedOnly` has no value to bind.
Status BindAlbumFilter(sqlite::Statement& query, const AlbumFilter& filter) {
    if (!filter.genre.empty())
        if (Status bound = query.BindText(":genre", FoldName(filter.genre)); !bound.ok) return bound;
    if (filter.fromYear > 0)
        if (Status bound = query.BindInt64(":from", filter.fromYear); !bound.ok) return bound;
    if (filter.toYear > 0)
        if (Status bound = query.BindInt64(":to", filter.toYear); !bound.ok) return bound;
    return Status::Success();
}

// The binder keeps a reference to `text`, so the string must live until the query has been bound.
// A temporary may be passed only when the binder is used within the same full expression.
Binder BindText(const char* name, const std::string& text) {
    return [name, &text](sqlite::Statement& query) { return query.BindText(name, text); };
}

// A whole table counted, then one page of `rowsSql` (which ends in the paging clause).
Status ReadTablePage(sqlite::Database& database, std::string_view table, const std::string& rowsSql,
                     const RowWriter& write, const Page& page, std::string& out) {
    // The total is that of the entire table, so this serves only lists without a filter.
    int64_t total = 0;
    const Binder none = [](sqlite::Statement&) { return Status::Success(); };
    if (Status counted = CountRows(database, "SELECT COUNT(*) FROM " + std::string(table), none, total); !counted.ok)
        return counted;
    BeginList(out, total, page);
    if (Status read = AppendRows(database, rowsSql, [&](sqlite::Statement& q) { return BindPage(q, page); }, write, out);
        !read.ok)
        return read;
    out += "]}";
    return Status::Success();
}

// The albums the filter selects in the random order of its seed, sorted once
// per seed and kept for the pages after the first.
Status ReadShuffledAlbums(sqlite::Database& database, const Page& page, const AlbumFilter& filter,
                          ShuffledAlbums& shuffles, std::string& out) {
    // The key names everything that selects albums, so two filters share an order only when they
    // select alike. FoldName turns 0x1F into a space, so no genre can imitate the separator.
    // "Rock" from 1990 to 1999 gives "rock", "1990" and "1999" with 0x1F between them; the seed is
    // handed over beside the key.
    const std::string key = FoldName(filter.genre) + '\x1f' + std::to_string(filter.fromYear) + '\x1f' +
                            std::to_string(filter.toYear) + (filter.playedOnly ? "\x1fplayed" : "");
    const std::vector<int64_t>* rows = shuffles.Find(key, filter.seed);
    if (!rows) {
        std::vector<std::pair<int64_t, int64_t>> albums;
        sqlite::Statement query;
        // No ORDER BY: the stored shuffle number travels with each rowid, and the order for this
        // seed is made when the pairs are handed to Keep.
        Status status = query.Prepare(database, "SELECT shuffle, rowid FROM collection_albums" + AlbumWhere(filter));
        if (status.ok) status = BindAlbumFilter(query, filter);
        if (!status.ok) return status;
        for (auto step = query.Next(); step != sqlite::Statement::Step::Done; step = query.Next()) {
            if (step == sqlite::Statement::Step::Error) return Status::Failure(query.LastError());
            albums.emplace_back(query.ColumnInt64(0), query.ColumnInt64(1));
        }
        // `rows` now points at the order held by `shuffles`, not at a copy, so it is good only as
        // long as that entry is.
        rows = &shuffles.Keep(key, filter.seed, std::move(albums));
    }
    BeginList(out, static_cast<int64_t>(rows->size()), page);
    std::string pageIds = "[";
    // Both ends are held to the size of the list. With 50 albums, offset 40 and size 20 give 40 to
    // 50, ten albums; offset 60 gives 50 to 50, an empty page. Offset and size must not be
    // negative, as they are turned into size_t.
    const auto first = std::min<size_t>(rows->size(), static_cast<size_t>(page.offset));
    const auto last = std::min<size_t>(rows->size(), first + static_cast<size_t>(page.size));
    for (size_t i = first; i < last; ++i) {
        if (i > first) pageIds.push_back(',');
        pageIds += std::to_string((*rows)[i]);
    }
    pageIds.push_back(']');
    // json_each gives each rowid with its index in the array, and sorting by that index restores
    // the shuffled order. A plain IN over the ids would return the right albums in no promised
    // order.
    const std::string sql = "SELECT " + std::string(kAlbumColumns) +
                            " FROM collection_albums JOIN (SELECT key AS place, value AS album_row FROM json_each(:ids))"
                            " ON collection_albums.rowid = album_row ORDER BY place";
    if (Status read = AppendRows(database, sql, BindText(":ids", pageIds), WriteAlbum, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

}  // namespace

Status ReadArtists(sqlite::Database& database, const Page& page, ArtistOrder order, std::string& out) {
    const std::string sql = "SELECT " + std::string(kArtistColumns) + " FROM collection_artists" +
                            std::string(ArtistOrderSql(order)) + std::string(kPaging);
    return ReadTablePage(database, "collection_artists", sql, WriteArtist, page, out);
}

Status ReadArtist(sqlite::Database& database, const std::string& id, std::string& out) {
    // The artist is written to a string of its own first, so that an unknown id returns success
    // with `out` untouched. The caller tells "not found" by that, and must pass `out` empty.
    std::string artist;
    const std::string sql = "SELECT " + std::string(kArtistColumns) + " FROM collection_artists WHERE id = :id";
    if (Status read = AppendRows(database, sql, BindText(":id", id), WriteArtist, artist); !read.ok) return read;
    if (artist.empty()) return Status::Success();
    out = "{\"ok\":true,\"artist\":" + artist + ",\"albums\":[";
    // Lists the albums filed under this artist's id, newest first and all at once, without paging.
    const std::string albums = "SELECT " + std::string(kAlbumColumns) +
                               " FROM collection_albums WHERE artist_id = :id ORDER BY year DESC, title_fold, id";
    if (Status read = AppendRows(database, albums, BindText(":id", id), WriteAlbum, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

Status ReadAlbums(sqlite::Database& database, const Page& page, AlbumOrder order, const AlbumFilter& filter,
                  ShuffledAlbums& shuffles, std::string& out) {
    // The random order takes another path because its total and its pages come from the kept list
    // of rowids, not from an ORDER BY.
    if (order == AlbumOrder::Random) return ReadShuffledAlbums(database, page, filter, shuffles, out);
    const std::string where = AlbumWhere(filter);
    int64_t total = 0;
    // The count and the page share this binding and the same WHERE text, so the total is that of
    // the filtered albums.
    const Binder bindFilter = [&](sqlite::Statement& q) { return BindAlbumFilter(q, filter); };
    if (Status counted = CountRows(database, "SELECT COUNT(*) FROM collection_albums" + where, bindFilter, total);
        !counted.ok)
        return counted;
    BeginList(out, total, page);
    const std::string sql = "SELECT " + std::string(kAlbumColumns) + " FROM collection_albums" + where +
                            std::string(AlbumOrderSql(order)) + std::string(kPaging);
    const Binder bind = [&](sqlite::Statement& q) {
        const Status bound = BindAlbumFilter(q, filter);
        return bound.ok ? BindPage(q, page) : bound;
    };
    if (Status read = AppendRows(database, sql, bind, WriteAlbum, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

Status ReadAlbum(sqlite::Database& database, const std::string& id, std::string& out) {
    // Works as ReadArtist does: an unknown id leaves `out` as it was and is no failure.
    std::string album;
    const std::string sql = "SELECT " + std::string(kAlbumColumns) + " FROM collection_albums WHERE id = :id";
    if (Status read = AppendRows(database, sql, BindText(":id", id), WriteAlbum, album); !read.ok) return read;
    if (album.empty()) return Status::Success();
    out = "{\"ok\":true,\"album\":" + album + ",\"tracks\":[";
    // The tracks come in playing order, disc by disc, and without a page limit.
    const std::string tracks = "SELECT " + std::string(kTrackColumns) + std::string(kTracksWithObjects) +
                               " WHERE album_id = :id" + std::string(kTrackOrder);
    if (Status read = AppendRows(database, tracks, BindText(":id", id), WriteTrack, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

Status ReadGenres(sqlite::Database& database, const Page& page, std::string& out) {
    const auto write = [](const sqlite::Statement& row, std::string& text) {
        text.push_back('{');
        Member(text, "name", row.ColumnText(0), true);
        NumberMember(text, "albumCount", static_cast<double>(row.ColumnInt64(1)));
        NumberMember(text, "trackCount", static_cast<double>(row.ColumnInt64(2)));
        text.push_back('}');
    };
    // Sorted by the folded name, so capitals do not part genres in the list, while the shown name
    // is what is answered.
    const std::string sql = "SELECT name, album_count, track_count FROM collection_genres ORDER BY fold" +
                            std::string(kPaging);
    return ReadTablePage(database, "collection_genres", sql, write, page, out);
}

Status ReadYears(sqlite::Database& database, const Page& page, std::string& out) {
    const auto write = [](const sqlite::Statement& row, std::string& text) {
        // Three whole numbers need no escaping, so the object is put together directly.
        text += "{\"year\":" + std::to_string(row.ColumnInt64(0)) + ",\"albumCount\":" +
                std::to_string(row.ColumnInt64(1)) + ",\"trackCount\":" + std::to_string(row.ColumnInt64(2)) + "}";
    };
    const std::string sql = "SELECT year, album_count, track_count FROM collection_years ORDER BY year DESC" +
                            std::string(kPaging);
    return ReadTablePage(database, "collection_years", sql, write, page, out);
}

Status ReadSearch(sqlite::Database& database, const std::string& text, int64_t size, std::string& out) {
    // Blank text asks for pages of size 0 here, because ReadSearchPages takes blank text to match
    // everything. The answer then has its three groups, all empty.
    const Page page{0, FoldName(text).empty() ? 0 : size};
    return ReadSearchPages(database, text, SearchPages{page, page, page}, out);
}

Status ReadSearchPages(sqlite::Database& database, const std::string& text, const SearchPages& pages, std::string& out) {
    const std::string folded = FoldName(text);
    out = "{\"ok\":true,\"query\":";
    // The query is echoed tidied but not folded, so " ABBA " comes back as "ABBA" while "abba" is
    // what is searched for.
    AppendJsonString(out, TidyName(text));
    // Without text there is no WHERE and each group lists its whole table, page by page. instr
    // compares the characters as they are, so % and _ in the text have no special meaning, as they
    // would with LIKE.
    const std::string matchArtist = folded.empty() ? "" : " WHERE instr(name_fold, :q) > 0";
    // Serves albums and tracks alike, as both have these two columns. The OR stands without
    // parentheses because it is the entire condition; adding an AND would need them.
    const std::string matchTitle = folded.empty() ? "" : " WHERE instr(title_fold, :q) > 0 OR instr(artist_fold, :q) > 0";
    const std::string paging(kPaging);
    // The groups are answered in the order of this table, each with a page of its own.
    const std::tuple<std::string_view, std::string, const Page*, RowWriter> groups[] = {
        {"artists", "SELECT " + std::string(kArtistColumns) + " FROM collection_artists" + matchArtist +
                        " ORDER BY name_fold, id" + paging, &pages.artists, WriteArtist},
        {"albums", "SELECT " + std::string(kAlbumColumns) + " FROM collection_albums" + matchTitle +
                       " ORDER BY title_fold, artist_fold, id" + paging, &pages.albums, WriteAlbum},
        {"tracks", "SELECT " + std::string(kTrackColumns) + std::string(kTracksWithObjects) + matchTitle +
                       " ORDER BY title_fold, source, track_key" + paging, &pages.tracks, WriteTrack},
    };
    for (const auto& [name, sql, page, write] : groups) {
        out += ",\"" + std::string(name) + "\":[";
        // `page` is copied by name because C++17 does not let a lambda capture a structured
        // binding directly. ":q" is bound only when the WHERE that holds it was written.
        const Binder bind = [&, page = page](sqlite::Statement& q) {
            const Status bound = folded.empty() ? Status::Success() : q.BindText(":q", folded);
            return bound.ok ? BindPage(q, *page) : bound;
        };
        if (Status read = AppendRows(database, sql, bind, write, out); !read.ok) return read;
        out.push_back(']');
    }
    out.push_back('}');
    return Status::Success();
}

// Adds the bare track object to `out` without clearing it first, and adds nothing when there is no
// such track. Source and key are both needed, since two sources may hold the same key.
Status ReadTrack(sqlite::Database& database, Source source, const std::string& key, std::string& out) {
    const std::string sql = "SELECT " + std::string(kTrackColumns) + std::string(kTracksWithObjects) +
                            " WHERE source = :source AND track_key = :key";
    const Binder bind = [&](sqlite::Statement& q) {
        const Status bound = q.BindInt64(":source", static_cast<int64_t>(source));
        return bound.ok ? q.BindText(":key", key) : bound;
    };
    return AppendRows(database, sql, bind, WriteTrack, out);
}

// Answers a bare array, without the "ok" and "total" of the lists. The order is drawn anew on each
// call, so there is a size but no offset: a second page could not follow on from the first.
Status ReadRandomTracks(sqlite::Database& database, int64_t size, const AlbumFilter& filter, std::string& out) {
    std::string sql = "SELECT " + std::string(kTrackColumns) + std::string(kTracksWithObjects) + " WHERE 1";
    if (!filter.genre.empty()) sql += " AND genre_fold = :genre";
    if (filter.fromYear > 0) sql += " AND year >= :from";
    if (filter.toYear > 0) sql += " AND year <= :to";
    sql += " ORDER BY random() LIMIT :size";
    const Binder bind = [&](sqlite::Statement& q) {
        // Works here because the placeholders carry the same names and are written under the same
        // conditions as in AlbumWhere.
        const Status bound = BindAlbumFilter(q, filter);
        return bound.ok ? q.BindInt64(":size", size) : bound;
    };
    out = "[";
    if (Status read = AppendRows(database, sql, bind, WriteTrack, out); !read.ok) return read;
    out.push_back(']');
    return Status::Success();
}

Status ReadGenreTracks(sqlite::Database& database, const std::string& genre, const Page& page, std::string& out) {
    const std::string folded = FoldName(genre);
    int64_t total = 0;
    // The count needs no objects, so it reads the tracks table alone and spares the join.
    const std::string where = " FROM collection_tracks WHERE genre_fold = :genre";
    if (Status counted = CountRows(database, "SELECT COUNT(*)" + where, BindText(":genre", folded), total); !counted.ok)
        return counted;
    BeginList(out, total, page);
    // Sorting by album first keeps the tracks of an album together, each album in its playing
    // order. The albums themselves follow their ids, which are hashes, so their sequence is fixed
    // but says nothing about their names.
    const std::string sql = "SELECT " + std::string(kTrackColumns) + std::string(kTracksWithObjects) +
                            " WHERE genre_fold = :genre ORDER BY album_id, disc, track_number = 0, track_number, title_fold, track_key" +
                            std::string(kPaging);
    const Binder bind = [&](sqlite::Statement& q) {
        const Status bound = q.BindText(":genre", folded);
        return bound.ok ? BindPage(q, page) : bound;
    };
    if (Status read = AppendRows(database, sql, bind, WriteTrack, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

Status ReadAlbumsOfTracks(sqlite::Database& database, const std::vector<std::string>& keys, ListedAlbumOrder order,
                          const Page& page, std::string& out) {
    boost::json::array list;
    for (const std::string& key : keys) list.emplace_back(key);
    // All keys travel as one JSON array in a single bound value, so the SQL stays the same for a
    // list of any length.
    const std::string keysJson = JsonText(list);
    // Each album with the place of its first listed track and how many are listed.
    const std::string listed =
        "SELECT t.album_id AS id, MIN(CAST(k.key AS INTEGER)) AS first, COUNT(*) AS listed"
        " FROM json_each(:keys) k JOIN collection_tracks t ON t.track_key = k.value GROUP BY t.album_id";
    int64_t total = 0;
    // Counts the groups, one per album. Keys that match no track drop out in the join and add
    // nothing to the total.
    if (Status counted = CountRows(database, "SELECT COUNT(*) FROM (" + listed + ")", BindText(":keys", keysJson), total);
        !counted.ok)
        return counted;
    BeginList(out, total, page);
    std::string columns;
    // The prefix is needed because both sides of the join have an `id`. WriteAlbum reads by
    // position, so the names stand in the order of kAlbumColumns.
    for (const std::string_view column : {"id", "title", "artist", "artist_id", "year", "genre", "track_count",
                                          "duration_ms", "added", "play_count", "cover"})
        columns += std::string(columns.empty() ? "" : ", ") + "a." + std::string(column);
    // Take the listed tracks A1, B1, B2 of albums A and B. A has first 0 and listed 1, B has first
    // 1 and listed 2. FirstListed answers A, B; the other order answers B, A, with the first place
    // settling equal counts.
    const std::string sql = "SELECT " + columns + " FROM (" + listed + ") l JOIN collection_albums a ON a.id = l.id" +
                            (order == ListedAlbumOrder::FirstListed ? " ORDER BY l.first, a.id"
                                                                    : " ORDER BY l.listed DESC, l.first, a.id") +
                            std::string(kPaging);
    const Binder bind = [&](sqlite::Statement& q) {
        const Status bound = q.BindText(":keys", keysJson);
        return bound.ok ? BindPage(q, page) : bound;
    };
    if (Status read = AppendRows(database, sql, bind, WriteAlbum, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

Status ReadTracksByKeys(sqlite::Database& database, const std::vector<std::string>& keys, std::string& out) {
    boost::json::array list;
    for (const std::string& key : keys) list.emplace_back(key);
    const std::string wanted = JsonText(list);
    // Each key gives one row, in the order asked, so the caller can match answers to keys by
    // position; a key asked twice is answered twice. The left joins keep keys without a track.
    // When several sources hold a key only the lowest is joined, as a second row would shift all
    // that follow.
    const std::string sql = "SELECT " + std::string(kTrackColumns) +
                            " FROM json_each(:keys) AS wanted LEFT JOIN collection_tracks ON track_key = wanted.value"
                            " AND source = (SELECT MIN(source) FROM collection_tracks WHERE track_key = wanted.value)"
                            " LEFT JOIN collection_objects USING (source, track_key)"
                            " ORDER BY wanted.key";
    // A stored object is never empty: an empty one is a key without a track.
    const RowWriter writeOrNull = [](const sqlite::Statement& row, std::string& text) {
        if (row.ColumnText(0).empty()) text += "null";
        else WriteTrack(row, text);
    };
    out = "{\"ok\":true,\"tracks\":[";
    if (Status read = AppendRows(database, sql, BindText(":keys", wanted), writeOrNull, out); !read.ok) return read;
    out += "]}";
    return Status::Success();
}

// Gives the object's text as it was filed, without the parsing and the added members of
// WriteTrack. `out` is cleared first, so an empty `out` with a success means there is no such
// track.
Status ReadStoredTrack(sqlite::Database& database, Source source, const std::string& key, std::string& out) {
    out.clear();
    const Binder bind = [&](sqlite::Statement& query) {
        const Status bound = query.BindInt64(":source", static_cast<int64_t>(source));
        return bound.ok ? query.BindText(":key", key) : bound;
    };
    const auto write = [](const sqlite::Statement& row, std::string& text) { text += row.ColumnText(0); };
    return AppendRows(database, "SELECT object FROM collection_objects WHERE source = :source AND track_key = :key", bind,
                      write, out);
}

Status ReadCover(sqlite::Database& database, const std::string& id, std::optional<std::string>& address) {
    // Cleared before anything can fail. An album without artwork, or an unknown id, is a success
    // that leaves it empty.
    address.reset();
    sqlite::Statement query;
    // Takes the artwork of the first track, in playing order, that has some, so a first track
    // without a picture does not leave the album bare.
    const std::string sql = "SELECT artwork FROM collection_tracks WHERE album_id = :id AND artwork != ''" +
                            std::string(kTrackOrder) + " LIMIT 1";
    if (Status prepared = query.Prepare(database, sql); !prepared.ok) return prepared;
    if (Status bound = query.BindText(":id", id); !bound.ok) return bound;
    const auto step = query.Next();
    if (step == sqlite::Statement::Step::Error) return Status::Failure(query.LastError());
    // Copied into a string because the column's text belongs to the statement, which ends with
    // this function.
    if (step == sqlite::Statement::Step::Row) address = std::string(query.ColumnText(0));
    return Status::Success();
}

}  // namespace collection
