/*
 * Answers the browsing calls in the table at the end. Apart from the fixed music folder, a handler
 * checks the parameters it takes, runs a collection query that yields JSON, and turns the rows
 * into elements under a body named "answer". The result of a read is used only after its `ok`
 * flag, and for single items its `found` flag, has been checked. Handlers keep nothing between
 * calls except for random album lists, which share one walk through a shuffled order: it hands out
 * a position before the query and learns the total number of albums after it.
 */
#include "collection/collection_queries.h"
#include "collection/play_counts.h"
#include "common/text.h"
#include "common/url_codec.h"
#include "lib/json/json_reader.h"
#include "subsonic/collection_elements.h"
#include "subsonic/collection_reads.h"
#include "subsonic/song_ids.h"
#include "subsonic/subsonic_methods.h"

#include <boost/json/array.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <tuple>

// The methods that browse the collection: folders, artists, albums, songs and genres.
namespace subsonic {

namespace {

namespace json = boost::json;

constexpr int64_t kMusicFolderId = 1;
constexpr int64_t kEverything = INT64_MAX / 4;  // a page size that takes every row
constexpr int64_t kLargestList = 500;
// Told to the apps, so it has to agree with the prefix IndexLetter skips.
constexpr std::string_view kIgnoredArticles = "The";

// The result refers into `answer`, or to a shared empty array when the member is missing, so
// `answer` must outlive it and a loop over a missing list simply runs zero times.
const json::array& Items(const json::value& answer, std::string_view member) {
    static const json::array kNone;
    const json::array* items = answer.is_object() ? GetArray(answer.as_object(), member) : nullptr;
    return items ? *items : kNone;
}

// Like Items, gives a reference into `value` or a shared empty object, so reading members of a
// malformed row falls back to their defaults.
const json::object& ObjectOf(const json::value& value) {
    static const json::object kEmpty;
    return value.is_object() ? value.as_object() : kEmpty;
}

Outcome NotFound(std::string_view what) { return Outcome::Error(ErrorCode::NotFound, std::string(what) + " not found."); }
Outcome BadParameter(std::string_view name) {
    return Outcome::Error(ErrorCode::Generic, "The parameter " + std::string(name) + " is not a valid number.");
}

// A count parameter within [0, kLargestList]; nothing when it is not a number.
std::optional<int64_t> CountParam(const Request& request, std::string_view name, int64_t fallback) {
    const auto value = request.Number(name, fallback);
    if (!value) return std::nullopt;
    // 900 becomes 500 and -3 becomes 0; out-of-range counts are adjusted, not refused.
    return std::clamp<int64_t>(*value, 0, kLargestList);
}

std::optional<int64_t> OffsetParam(const Request& request, std::string_view name) {
    const auto value = request.Number(name, 0);
    if (!value) return std::nullopt;
    // A negative offset starts at the first row; there is no upper limit here.
    return std::max<int64_t>(*value, 0);
}

Outcome GetMusicFolders(MethodCall&) {
    // The whole collection is presented as a single folder, so nothing is read.
    Element body("answer");
    Element& folders = body.Add("musicFolders");
    folders.AddItem("musicFolder").Set("id", kMusicFolderId).Set("name", "Music");
    return Outcome::Answer(std::move(body));
}

// The letter an artist is filed under: the first of its name after a leading
// "The ", upper-cased; "#" for anything that is not a letter.
std::string IndexLetter(std::string_view name) {
    // "the quiet hours" is filed under "Q" and "2 Tone" under "#". The space belongs to the
    // prefix, so a name that is just "The" stays under "T".
    if (StartsWithIgnoreCase(name, "The ")) name.remove_prefix(4);
    name = TrimView(name);
    if (name.empty()) return "#";
    // Looks at one byte, so a name starting with an accented letter in UTF-8 goes under "#".
    const char first = name[0];
    if (first >= 'a' && first <= 'z') return std::string(1, static_cast<char>(first - 'a' + 'A'));
    if (first >= 'A' && first <= 'Z') return std::string(1, first);
    return "#";
}

// Every artist, filed under its letter ("#" first, then A to Z).
Outcome ArtistIndex(MethodCall& call, std::string listName) {
    const CollectionRead read = ReadCollection(call.services, [](sqlite::Database& db, std::string& out) {
        return collection::ReadArtists(db, {0, kEverything}, collection::ArtistOrder::Name, out);
    });
    if (!read.ok) return ReadFailure(read);
    // The pointers refer to objects inside `read.answer`, which therefore has to stay alive and
    // unchanged until the elements are built.
    std::vector<std::pair<std::string, const json::object*>> filed;
    for (const json::value& artist : Items(read.answer, "items"))
        filed.emplace_back(IndexLetter(GetString(ObjectOf(artist), "name")), &ObjectOf(artist));
    // The query delivers the artists by name, and a stable sort keeps that order within each
    // letter. "#" comes before "A" in ASCII, which puts it first.
    std::stable_sort(filed.begin(), filed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Element body("answer");
    Element& list = body.Add(std::move(listName));
    list.Set("ignoredArticles", kIgnoredArticles);
    // Only the "indexes" form carries a time, and it is the moment of this answer, not of the last
    // change to the collection.
    if (list.Name() == "indexes")
        list.Set("lastModified", static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count()));
    Element* index = nullptr;
    for (const auto& [letter, artist] : filed) {
        // Equal letters are neighbours after the sort, so a different letter means a new group.
        // `index` is replaced whenever `list` gains an item, so a pointer to an earlier group is
        // not used after the list has grown.
        if (!index || index->Attribute("name") != letter) {
            index = &list.AddItem("index");
            index->Set("name", letter);
        }
        index->AddItem(ArtistElement(*artist));
    }
    return Outcome::Answer(std::move(body));
}

Outcome GetIndexes(MethodCall& call) { return ArtistIndex(call, "indexes"); }
Outcome GetArtists(MethodCall& call) { return ArtistIndex(call, "artists"); }

using IdQuery = Status (*)(sqlite::Database&, const std::string&, std::string&);

// Reads what the required "id" parameter names; the error to answer when that
// cannot be done, nothing when `read` holds it.
std::optional<Outcome> ReadById(MethodCall& call, IdQuery query, std::string_view what, CollectionRead& read) {
    // Shared by the artist and album handlers. They return the refusal as it is and touch
    // `read.answer` only when there is none.
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) { return query(db, *id, out); });
    // Checked before `found`, so that a failed read is not reported as an item that does not
    // exist.
    if (!read.ok) return ReadFailure(read);
    if (!read.found) return NotFound(what);
    return std::nullopt;
}

Outcome GetArtist(MethodCall& call) {
    CollectionRead read;
    if (auto refused = ReadById(call, &collection::ReadArtist, "Artist", read)) return std::move(*refused);
    Element body("answer");
    // `at` throws when the member is missing, so this relies on ReadById having confirmed that the
    // artist was found.
    Element artist = ArtistElement(ObjectOf(ObjectOf(read.answer).at("artist")));
    for (const json::value& album : Items(read.answer, "albums")) artist.AddItem(AlbumElement(ObjectOf(album)));
    // The artist is completed with its albums on its own, then moved over the new child of the
    // body.
    body.Add("artist") = std::move(artist);
    return Outcome::Answer(std::move(body));
}

// The addresses of the picture at three sizes, through getCoverArt. They carry
// no credentials (an answer never echoes them): an app signs them in as it
// signs in every call.
void AddImageAddresses(const MethodCall& call, Element& info, std::string_view coverId) {
    const std::string_view host = call.request.Http().HeaderValue("Host");
    // Without a picture or a Host header there is no address to give, and the element is left
    // without the three entries.
    if (coverId.empty() || host.empty()) return;
    // The addresses use the host name the app itself sent. The id is percent-encoded because a
    // character such as "&" in it would otherwise end the parameter early.
    const std::string base = "http://" + std::string(host) + "/rest/getCoverArt?id=" + PercentEncode(coverId) + "&size=";
    info.AddText("smallImageUrl", base + "150");
    info.AddText("mediumImageUrl", base + "300");
    info.AddText("largeImageUrl", base + "600");
}

// What the collection knows of an artist beyond its element: how many albums
// it has and its picture.
Outcome GetArtistInfo2(MethodCall& call) {
    CollectionRead read;
    if (auto refused = ReadById(call, &collection::ReadArtist, "Artist", read)) return std::move(*refused);
    // Built only for its "coverArt" attribute, so the rule for when an artist has a picture stays
    // in ArtistElement.
    const Element artist = ArtistElement(ObjectOf(ObjectOf(read.answer).at("artist")));
    Element body("answer");
    Element& info = body.Add("artistInfo2");
    // Counted from the album rows just read, not taken from the artist's own "albumCount" member.
    info.Set("albumCount", static_cast<int64_t>(Items(read.answer, "albums").size()));
    AddImageAddresses(call, info, artist.Attribute("coverArt"));
    return Outcome::Answer(std::move(body));
}

Outcome GetAlbum(MethodCall& call) {
    CollectionRead read;
    if (auto refused = ReadById(call, &collection::ReadAlbum, "Album", read)) return std::move(*refused);
    Element body("answer");
    Element album = AlbumElement(ObjectOf(ObjectOf(read.answer).at("album")));
    for (const json::value& track : Items(read.answer, "tracks")) album.AddItem(SongElement(ObjectOf(track)));
    body.Add("album") = std::move(album);
    return Outcome::Answer(std::move(body));
}

Outcome GetAlbumInfo2(MethodCall& call) {
    CollectionRead read;
    if (auto refused = ReadById(call, &collection::ReadAlbum, "Album", read)) return std::move(*refused);
    const Element album = AlbumElement(ObjectOf(ObjectOf(read.answer).at("album")));
    Element body("answer");
    // The "albumInfo" element is added first, so an album without a picture is answered with an
    // empty one, not with an error.
    AddImageAddresses(call, body.Add("albumInfo"), album.Attribute("coverArt"));
    return Outcome::Answer(std::move(body));
}

uint64_t FreshSeed() {
    // Seeded once for the whole process. The generator changes with each draw and is not
    // thread-safe, hence the lock. RandomAlbumWalk calls this with its own lock held; since
    // nothing here calls back into the walk, the two locks cannot block each other.
    static std::mt19937_64 generator{std::random_device{}()};
    static std::mutex lock;
    std::lock_guard guard(lock);
    return generator();
}

// Random album lists walk one kept random order of the albums a page further
// each call: a call costs a page rather than a shuffle of the whole
// collection, and an app asking again is shown albums it has not seen. A new
// order is drawn when the next page would run past the end.
class RandomAlbumWalk {
public:
    // The seed of the order and where in it the page of `size` after `offset` more starts.
    std::pair<uint64_t, int64_t> Next(int64_t size, int64_t offset) {
        std::lock_guard guard(lock_);
        // With 25 albums and pages of 10, the first two calls start at 0 and 10. The third would
        // end at 30, past 25, so it gets a new seed and starts at 0. A page larger than the
        // collection therefore draws a new order on each call once the total is known. While
        // `albums_` is 0 no end is known and the walk just goes on.
        if (!started_ || (albums_ > 0 && next_ + offset + size > albums_)) {
            seed_ = FreshSeed();
            next_ = 0;
            started_ = true;
        }
        const int64_t at = next_ + offset;
        // Moved on here, before the caller has run its query, so that two calls at the same time
        // get different pages.
        next_ = at + size;
        return {seed_, at};
    }

    // How many albums the order holds, as the last page told.
    void Saw(int64_t albums) {
        // Comes in a separate call after the query, so other pages may have been handed out since
        // Next. That does no harm, because only the total is replaced and the position is left
        // alone.
        std::lock_guard guard(lock_);
        albums_ = albums;
    }

    // One walk for all apps and users. It lives in memory only, so a restart begins with a new
    // order.
    static RandomAlbumWalk& Shared() {
        static RandomAlbumWalk walk;
        return walk;
    }

private:
    std::mutex lock_;
    bool started_ = false;
    uint64_t seed_ = 0;
    int64_t next_ = 0, albums_ = 0;
};

// The lists read from the player's own lists: its favourites ("library") and
// what it played recently ("recent").
struct ListedAlbums {
    std::string_view section;
    collection::ListedAlbumOrder order;
};

std::optional<ListedAlbums> ListedAlbumsFor(std::string_view type) {
    // "starred" and "highest" read the same favourites and differ only in order. Nothing for
    // another type sends GetAlbumList2 on to AlbumOrderFor.
    if (type == "starred") return ListedAlbums{"library", collection::ListedAlbumOrder::FirstListed};
    if (type == "highest") return ListedAlbums{"library", collection::ListedAlbumOrder::MostListed};
    if (type == "recent") return ListedAlbums{"recent", collection::ListedAlbumOrder::FirstListed};
    return std::nullopt;
}

// The order and filter of the other list types; nothing for an unknown type.
std::optional<collection::AlbumOrder> AlbumOrderFor(std::string_view type, const Request& request,
                                                    collection::AlbumFilter& filter, std::string& missing) {
    using collection::AlbumOrder;
    // An empty result means the type is unknown. A known type always gets an order, even when a
    // parameter it needs is absent; the parameter's name is then in `missing`, which the caller
    // must check before it uses the order or the filter.
    if (type == "random") return AlbumOrder::Random;
    if (type == "newest") return AlbumOrder::Added;
    if (type == "frequent") {
        // Leaves out albums that were never played, which would otherwise fill the end of the
        // list.
        filter.playedOnly = true;
        return AlbumOrder::Played;
    }
    if (type == "alphabeticalByName") return AlbumOrder::Name;
    if (type == "alphabeticalByArtist") return AlbumOrder::Artist;
    if (type == "byGenre") {
        filter.genre = Trim(request.Text("genre"));
        if (filter.genre.empty()) missing = "genre";
        return AlbumOrder::Name;
    }
    if (type == "byYear") {
        // The fallback of -1 lets an absent year, a negative one and one that is not a number all
        // be reported as missing by the tests below.
        const auto from = request.Number("fromYear", -1), to = request.Number("toYear", -1);
        if (!from || *from < 0) missing = "fromYear";
        else if (!to || *to < 0) missing = "toYear";
        // The order returned here is only a filler that keeps the result from meaning "unknown
        // type".
        if (!missing.empty()) return AlbumOrder::Year;
        // From a later year to an earlier one lists them newest first.
        filter.fromYear = std::min(*from, *to);
        filter.toYear = std::max(*from, *to);
        // A lower bound of 0 is raised to 1, so 0 to 1990 is read as 1 to 1990.
        if (filter.fromYear == 0) filter.fromYear = 1;
        // 2005 to 1999 filters 1999 to 2005 with the newest first; 1999 to 2005 uses the same
        // filter with the oldest first. Equal years count as oldest first.
        return *from > *to ? AlbumOrder::Year : AlbumOrder::YearOldest;
    }
    return std::nullopt;
}

Outcome GetAlbumList2(MethodCall& call) {
    const auto type = call.request.Param("type");
    if (!type) return MissingParameter("type");
    const auto size = CountParam(call.request, "size", 10);
    const auto offset = OffsetParam(call.request, "offset");
    if (!size) return BadParameter("size");
    if (!offset) return BadParameter("offset");
    collection::Page page{*offset, *size};
    CollectionRead read;
    // These types take two steps in one read: the track keys of the player's list, then the albums
    // those tracks belong to.
    if (const auto listed = ListedAlbumsFor(*type)) {
        read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
            const auto keys = collection::SectionTrackKeys(db, listed->section);
            return collection::ReadAlbumsOfTracks(db, keys, listed->order, page, out);
        });
    } else {
        collection::AlbumFilter filter;
        std::string missing;
        const auto order = AlbumOrderFor(*type, call.request, filter, missing);
        // Tested before `missing`, since an unknown type has no order to go with.
        if (!order) return Outcome::Error(ErrorCode::Generic, "Unknown album list type: " + *type + ".");
        if (!missing.empty()) return MissingParameter(missing);
        // The walk replaces the offset the app asked for, and supplies the seed of the order it
        // applies to. Both have to be set before the read below, which uses `page` and `filter`.
        if (*order == collection::AlbumOrder::Random)
            std::tie(filter.seed, page.offset) = RandomAlbumWalk::Shared().Next(page.size, page.offset);
        read = ReadAlbumOrders(call.services, [&](sqlite::Database& db, collection::ShuffledAlbums& shuffles,
                                                  std::string& out) {
            return collection::ReadAlbums(db, page, *order, filter, shuffles, out);
        });
        // Reports the total only from a read that succeeded in finding it: a 0 from an empty
        // answer would switch off the walk's check for the end of the order.
        if (read.found && *order == collection::AlbumOrder::Random)
            RandomAlbumWalk::Shared().Saw(GetInt(ObjectOf(read.answer), "total", 0));
    }
    if (!read.ok) return ReadFailure(read);
    Element body("answer");
    Element& list = body.Add("albumList2");
    for (const json::value& album : Items(read.answer, "items")) list.AddItem(AlbumElement(ObjectOf(album)));
    return Outcome::Answer(std::move(body));
}

Outcome GetSong(MethodCall& call) {
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    // A song id holds both the source and the track key. One that cannot be taken apart names no
    // song, so it is answered as not found and no read is made.
    const auto ref = ParseSongId(*id);
    if (!ref) return NotFound("Song");
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadTrack(db, ref->source, ref->key, out);
    });
    if (!read.ok) return ReadFailure(read);
    if (!read.found) return NotFound("Song");
    Element body("answer");
    body.Add("song") = SongElement(ObjectOf(read.answer));
    return Outcome::Answer(std::move(body));
}

// Expects bare track rows, so callers first take the array out of whatever their query returned.
Outcome SongList(const json::array& tracks, std::string listName) {
    Element body("answer");
    Element& list = body.Add(std::move(listName));
    for (const json::value& track : tracks) list.AddItem(SongElement(ObjectOf(track)));
    return Outcome::Answer(std::move(body));
}

Outcome GetRandomSongs(MethodCall& call) {
    const auto size = CountParam(call.request, "size", 10);
    // An absent year is 0, and a negative one is raised to 0 below, so both reach the query as the
    // same value.
    const auto from = call.request.Number("fromYear", 0), to = call.request.Number("toYear", 0);
    if (!size) return BadParameter("size");
    if (!from || !to) return BadParameter(!from ? "fromYear" : "toYear");
    const collection::AlbumFilter filter{Trim(call.request.Text("genre")), std::max<int64_t>(*from, 0),
                                         std::max<int64_t>(*to, 0)};
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadRandomTracks(db, *size, filter, out);
    });
    if (!read.ok) return ReadFailure(read);
    // This query answers with a bare array, unlike the others here that wrap their rows in
    // "items". Anything else is treated as no songs.
    return SongList(read.answer.is_array() ? read.answer.as_array() : json::array(), "randomSongs");
}

Outcome GetGenres(MethodCall& call) {
    const CollectionRead read = ReadCollection(call.services, [](sqlite::Database& db, std::string& out) {
        return collection::ReadGenres(db, {0, kEverything}, out);
    });
    if (!read.ok) return ReadFailure(read);
    Element body("answer");
    Element& genres = body.Add("genres");
    for (const json::value& value : Items(read.answer, "items")) {
        const json::object& genre = ObjectOf(value);
        Element& item = genres.AddItem("genre");
        item.Set("songCount", GetInt(genre, "trackCount", 0)).Set("albumCount", GetInt(genre, "albumCount", 0));
        // The genre's name is the value of the element itself, while the counts are its
        // attributes.
        item.SetValue(GetString(genre, "name"));
    }
    return Outcome::Answer(std::move(body));
}

Outcome GetSongsByGenre(MethodCall& call) {
    const auto genre = call.request.Param("genre");
    if (!genre) return MissingParameter("genre");
    const auto count = CountParam(call.request, "count", 10);
    const auto offset = OffsetParam(call.request, "offset");
    if (!count) return BadParameter("count");
    if (!offset) return BadParameter("offset");
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadGenreTracks(db, *genre, {*offset, *count}, out);
    });
    if (!read.ok) return ReadFailure(read);
    return SongList(Items(read.answer, "items"), "songsByGenre");
}

// What apps send to mean "everything": nothing, or a pair of quotes; a "*" stands for any text.
std::string SearchText(const Request& request) {
    std::string text = Trim(request.Text("query"));
    // Quotes are recognised only as the whole query; inside a longer text they are kept.
    if (text == "\"\"" || text == "''") text.clear();
    text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
    // Trimmed again because removing the star can leave a space behind: "blue *" becomes "blue "
    // and then "blue". A query of just "*" ends up empty.
    return Trim(text);
}

Outcome Search3(MethodCall& call) {
    collection::SearchPages pages;
    // Each entry pairs a parameter prefix with the page it fills: "album" reads "albumCount" and
    // "albumOffset" into `pages.albums`. The pointers refer to `pages`, so the loop has filled all
    // three pages before the query runs.
    const std::pair<const char*, collection::Page*> groups[] = {
        {"artist", &pages.artists}, {"album", &pages.albums}, {"song", &pages.tracks}};
    for (const auto& [group, page] : groups) {
        const auto count = CountParam(call.request, std::string(group) + "Count", 20);
        const auto offset = OffsetParam(call.request, std::string(group) + "Offset");
        // The first invalid parameter ends the call and is named in full, such as "songCount".
        if (!count) return BadParameter(std::string(group) + "Count");
        if (!offset) return BadParameter(std::string(group) + "Offset");
        *page = {*offset, *count};
    }
    const std::string text = SearchText(call.request);
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadSearchPages(db, text, pages, out);
    });
    if (!read.ok) return ReadFailure(read);
    Element body("answer");
    Element& result = body.Add("searchResult3");
    for (const json::value& artist : Items(read.answer, "artists")) result.AddItem(ArtistElement(ObjectOf(artist)));
    for (const json::value& album : Items(read.answer, "albums")) result.AddItem(AlbumElement(ObjectOf(album)));
    for (const json::value& track : Items(read.answer, "tracks")) result.AddItem(SongElement(ObjectOf(track)));
    return Outcome::Answer(std::move(body));
}

// The protocol's method names, each with its handler and the right it needs. Everything here only
// reads the collection, so View is enough; a new handler is reachable only once it has a row.
constexpr Method kMethods[] = {
    {"getMusicFolders", &GetMusicFolders, MethodRight::View},
    {"getIndexes", &GetIndexes, MethodRight::View},
    {"getArtists", &GetArtists, MethodRight::View},
    {"getArtist", &GetArtist, MethodRight::View},
    {"getArtistInfo2", &GetArtistInfo2, MethodRight::View},
    {"getAlbum", &GetAlbum, MethodRight::View},
    {"getAlbumInfo2", &GetAlbumInfo2, MethodRight::View},
    {"getAlbumList2", &GetAlbumList2, MethodRight::View},
    {"getSong", &GetSong, MethodRight::View},
    {"getRandomSongs", &GetRandomSongs, MethodRight::View},
    {"getGenres", &GetGenres, MethodRight::View},
    {"getSongsByGenre", &GetSongsByGenre, MethodRight::View},
    {"search3", &Search3, MethodRight::View},
};

}  // namespace

// The array lasts as long as the program, so a table that merely refers to it stays valid.
MethodTable BrowsingMethods() { return kMethods; }

}  // namespace subsonic
