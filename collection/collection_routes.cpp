/*
 * Answers the GET requests under /api/collection/ from the music collection, with JSON or, for a
 * cover, a redirect. Route finds the request's row in kRoutes and runs its handler, which turns
 * the query into checked values, reads through the shared index_ and returns an Answer that Send
 * writes into the response. The access rule, the body limit and the list of declared routes come
 * from the same table, so a new row reaches them all. The index also hears from the media side
 * about scanned folders and changed offline files.
 */
#include "collection/collection_routes.h"

#include "collection/collection_queries.h"
#include "collection/cover_address.h"
#include "lib/http/reply.h"
#include "common/text.h"
#include "common/url_codec.h"
#include "media/media_manager.h"
#include "platform/program_paths.h"

#include <charconv>
#include <cstdio>

namespace {

using collection::Page;

// The path of a row in kRoutes has to begin with this, because Route turns away other paths before
// it looks at the table.
constexpr std::string_view kPrefix = "/api/collection/";
constexpr int64_t kDefaultPageSize = 50;
// Sizes above this are cut down to it, not refused. PageOf's refusal sentence spells the number
// out, so change both together; the same holds for kMaxSearchSize and the sentence in Search.
constexpr int64_t kMaxPageSize = 500;
constexpr int64_t kDefaultSearchSize = 20;
constexpr int64_t kMaxSearchSize = 100;

// One request as a route sees it: the raw query and the path after a prefix route's prefix.
struct Call {
    // A reference, so a Call must not outlive the request it was made from.
    const web::Request& request;
    // Already percent-decoded; empty for a route that matches its whole path.
    std::string rest;
};

// What a handler hands back. Handlers never touch the response themselves, so the choice between
// JSON, error and redirect is made in Send alone.
struct Answer {
    int status = 200;
    std::string body;      // JSON; a failure sentence when status is not 200
    std::string location;  // a redirect's address
};

using Handler = Answer (*)(collection::CollectionIndex&, const Call&);

// One row of the collection's route table. Every route only reads; with staff
// access on it needs the right to view, as the player's other reads do.
struct CollectionRoute {
    // In capitals: FindRoute compares it exactly, and its callers raise the request's method to
    // capitals first.
    std::string_view method;
    std::string_view path;
    // When true, the path must go on after `path`, and what follows becomes Call::rest.
    bool prefix;
    Handler handler;
    RouteRight right;
    web::BodyKind bodyLimit;
};

Answer Failure(int status, std::string message) { return {status, std::move(message), {}}; }

// A whole number parameter within [lowest, highest] (a larger one is taken as
// `highest`); its default when absent; nothing when it is not a number.
std::optional<int64_t> NumberParam(const Call& call, std::string_view name, int64_t fallback, int64_t lowest,
                                   int64_t highest) {
    const std::string text = Trim(QueryParam(call.request.query, name, QueryEnds::Trimmed));
    if (text.empty()) return fallback;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits for 64 bits still means "very large", so size=99999999999999999999 gives 500
    // for a page. With a leading minus it is far below any lowest value and falls through to the
    // refusal.
    if (error == std::errc::result_out_of_range && text[0] != '-') return highest;
    // The end check refuses trailing characters: "12abc" parses as 12 but stops before the end of
    // the text.
    if (error != std::errc() || end != text.data() + text.size() || value < lowest) return std::nullopt;
    return std::min(value, highest);
}

std::string TextParam(const Call& call, std::string_view name) {
    return Trim(QueryParam(call.request.query, name, QueryEnds::Trimmed));
}

// The page a list request asks for, or the sentence that refuses it.
std::optional<Page> PageOf(const Call& call, std::string& refusal) {
    // Half the 64-bit range is the ceiling, so adding a page size to the offset cannot overflow.
    const auto offset = NumberParam(call, "offset", 0, 0, INT64_MAX / 2);
    const auto size = NumberParam(call, "size", kDefaultPageSize, 1, kMaxPageSize);
    if (!offset) refusal = "The offset must be a whole number of 0 or more.";
    else if (!size) refusal = "The page size must be a whole number from 1 to 500.";
    // `refusal` is set in exactly the cases that return nothing; when both values are wrong, the
    // offset's sentence is the one given.
    if (!offset || !size) return std::nullopt;
    return Page{*offset, *size};
}

// The answer of a read that wrote `body`; an empty body is "not found".
Answer AnswerOf(const Status& read, std::string body, std::string_view notFound = {}) {
    // The status is looked at before the body, so whatever a failed read had already written is
    // dropped and not sent as an answer.
    if (!read.ok) return Failure(500, "The music collection could not be read: " + read.message);
    if (body.empty()) return Failure(404, std::string(notFound));
    return {200, std::move(body), {}};
}

// Runs one read against the index and turns its outcome into an Answer. `read` and `body` are
// captured by reference, so the read must be over by the time index.Read returns.
Answer FromRead(collection::CollectionIndex& index, const std::function<Status(sqlite::Database&, std::string&)>& read,
                std::string_view notFound = {}) {
    std::string body;
    const Status status = index.Read([&](sqlite::Database& database) { return read(database, body); });
    return AnswerOf(status, std::move(body), notFound);
}

template <class Order, size_t N>
std::optional<Order> OrderOf(const Call& call, const std::pair<std::string_view, Order> (&names)[N]) {
    const std::string sort = ToLowerAscii(TextParam(call, "sort"));
    // The first row of a table is its default order, so moving rows changes what a request without
    // "sort" gets.
    if (sort.empty()) return names[0].second;
    for (const auto& [name, order] : names)
        if (sort == name) return order;
    // An unknown name is refused by the caller instead of falling back to the default.
    return std::nullopt;
}

Answer ListArtists(collection::CollectionIndex& index, const Call& call) {
    static constexpr std::pair<std::string_view, collection::ArtistOrder> kOrders[] = {
        {"name", collection::ArtistOrder::Name},
        {"albums", collection::ArtistOrder::Albums},
        {"tracks", collection::ArtistOrder::Tracks}};
    std::string refusal;
    const auto page = PageOf(call, refusal);
    if (!page) return Failure(400, refusal);
    const auto order = OrderOf(call, kOrders);
    if (!order) return Failure(400, "Artists can be sorted by name, albums or tracks.");
    return FromRead(index, [&](sqlite::Database& db, std::string& out) { return ReadArtists(db, *page, *order, out); });
}

Answer ShowArtist(collection::CollectionIndex& index, const Call& call) {
    // Needs the collection:: prefix: its arguments are only database and string types, so the
    // namespace is not searched for it as it is for ReadArtists, which takes a collection::Page.
    return FromRead(index, [&](sqlite::Database& db, std::string& out) { return collection::ReadArtist(db, call.rest, out); },
                    "That artist is not in the music collection.");
}

Answer ListAlbums(collection::CollectionIndex& index, const Call& call) {
    static constexpr std::pair<std::string_view, collection::AlbumOrder> kOrders[] = {
        {"name", collection::AlbumOrder::Name},     {"artist", collection::AlbumOrder::Artist},
        {"year", collection::AlbumOrder::Year},     {"added", collection::AlbumOrder::Added},
        {"played", collection::AlbumOrder::Played}, {"random", collection::AlbumOrder::Random}};
    std::string refusal;
    const auto page = PageOf(call, refusal);
    if (!page) return Failure(400, refusal);
    const auto order = OrderOf(call, kOrders);
    if (!order) return Failure(400, "Albums can be sorted by name, artist, year, added, played or random.");
    const auto seed = NumberParam(call, "seed", 0, 0, INT64_MAX);
    // 0, also the default, leaves that end of the range open. fromYear=1990 alone asks for 1990
    // and later, and 12000 is taken as 9999.
    const auto fromYear = NumberParam(call, "fromYear", 0, 0, 9999);
    const auto toYear = NumberParam(call, "toYear", 0, 0, 9999);
    if (!seed) return Failure(400, "The seed must be a whole number of 0 or more.");
    if (!fromYear || !toYear) return Failure(400, "Years must be whole numbers such as 1999.");
    // The cast keeps the value, since the seed was held to 0 or more. playedOnly is not given and
    // stays false.
    const collection::AlbumFilter filter{TextParam(call, "genre"), *fromYear, *toYear, static_cast<uint64_t>(*seed)};
    std::string body;
    // Uses ReadShuffled instead of FromRead because ReadAlbums also needs the kept shuffles, which
    // let the pages of a random order fit together.
    const Status status = index.ReadShuffled([&](sqlite::Database& db, collection::ShuffledAlbums& shuffles) {
        return ReadAlbums(db, *page, *order, filter, shuffles, body);
    });
    return AnswerOf(status, std::move(body));
}

Answer ShowAlbum(collection::CollectionIndex& index, const Call& call) {
    return FromRead(index, [&](sqlite::Database& db, std::string& out) { return collection::ReadAlbum(db, call.rest, out); },
                    "That album is not in the music collection.");
}

Answer ListGenres(collection::CollectionIndex& index, const Call& call) {
    std::string refusal;
    const auto page = PageOf(call, refusal);
    if (!page) return Failure(400, refusal);
    return FromRead(index, [&](sqlite::Database& db, std::string& out) { return ReadGenres(db, *page, out); });
}

Answer ListYears(collection::CollectionIndex& index, const Call& call) {
    std::string refusal;
    const auto page = PageOf(call, refusal);
    if (!page) return Failure(400, refusal);
    return FromRead(index, [&](sqlite::Database& db, std::string& out) { return ReadYears(db, *page, out); });
}

Answer Search(collection::CollectionIndex& index, const Call& call) {
    const auto size = NumberParam(call, "size", kDefaultSearchSize, 1, kMaxSearchSize);
    if (!size) return Failure(400, "The size must be a whole number from 1 to 100.");
    const std::string text = QueryParam(call.request.query, "q", QueryEnds::Trimmed);
    return FromRead(index, [&](sqlite::Database& db, std::string& out) { return collection::ReadSearch(db, text, *size, out); });
}

Answer ShowCover(collection::CollectionIndex& index, const Call& call) {
    std::optional<std::string> artwork;
    const Status status = index.Read([&](sqlite::Database& db) { return collection::ReadCover(db, call.rest, artwork); });
    if (!status.ok) return Failure(500, "The music collection could not be read: " + status.message);
    // Two things can end in the same 404: the collection gives no picture for the album, or
    // CoverAddress makes no address from what it gives.
    const std::optional<std::string> address = artwork ? collection::CoverAddress(*artwork) : std::nullopt;
    if (!address) return Failure(404, "That album has no cover picture.");
    return {302, {}, *address};
}

constexpr CollectionRoute kRoutes[] = {
    {"GET", "/api/collection/artists", false, &ListArtists, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/artists/", true, &ShowArtist, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/albums", false, &ListAlbums, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/albums/", true, &ShowAlbum, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/genres", false, &ListGenres, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/years", false, &ListYears, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/search", false, &Search, RouteRight::View, web::BodyKind::Small},
    {"GET", "/api/collection/cover/", true, &ShowCover, RouteRight::View, web::BodyKind::Small},
};

// The returned pointer is into the constant table, so it stays valid. Paths are compared as sent,
// before decoding. "/api/collection/artists/" with nothing after it matches no row: the prefix row
// wants more, and the exact row has no closing slash.
const CollectionRoute* FindRoute(std::string_view method, std::string_view path) {
    for (const CollectionRoute& route : kRoutes) {
        if (method != route.method) continue;
        if (route.prefix ? StartsWith(path, route.path) && path.size() > route.path.size() : path == route.path)
            return &route;
    }
    return nullptr;
}

void Send(const Answer& answer, web::Response& response) {
    // Has to come before the check for 200, which would send a redirect out as a JSON error.
    if (answer.status == 302) {
        response.status = 302;
        response.SetHeader("Location", answer.location);
        response.SetHeader("Connection", "close");
        // Makes a browser check back here before it reuses the redirect, so a changed cover
        // address is noticed.
        response.SetHeader("Cache-Control", "no-cache");
        return;
    }
    if (answer.status != 200) return SendJsonError(response, answer.body, answer.status);
    SendJson(response, answer.body);
}

}  // namespace

TCollectionService::TCollectionService(const std::string& baseFolder)
    : index_(WithTrailingSlash(baseFolder) + "data/orvane_music.sqlite3", WithTrailingSlash(baseFolder) + "data/media/") {
    // A failed open does not stop construction; it is only written to stderr, and the routes stay
    // in place.
    const Status opened = index_.Open();
    if (!opened.ok) std::fprintf(stderr, "[OrvaneCode] The music collection is not available: %s\n", opened.message.c_str());
}

bool TCollectionService::Route(const web::Request& request, web::Response& response) {
    // False leaves the request to others. From here on the result is true, even for an unknown
    // action or a wrong method, which both get the 404 below.
    if (!StartsWith(request.path, kPrefix)) return false;
    try {
        const CollectionRoute* route = FindRoute(ToUpperAscii(request.method), request.path);
        if (!route) {
            SendJsonError(response, "Collection action is not available.", 404);
            return true;
        }
        // Only the part after the prefix is decoded: "/api/collection/albums/a%20b" gives "a b".
        const Call call{request, route->prefix ? PercentDecode(std::string_view(request.path).substr(route->path.size()))
                                               : std::string()};
        Send(route->handler(index_, call), response);
    } catch (const std::exception& failure) {
        // Drops anything already put into the response, so the error is not mixed with half an
        // answer.
        response.Clear();
        SendJsonError(response, failure.what(), 500);
    }
    return true;
}

// Finds the row just as Route does, so the rule belongs to the handler that would run. Nothing is
// returned for a path that Route would answer with 404.
std::optional<RouteRule> TCollectionService::RuleFor(std::string_view method, std::string_view path) const {
    const CollectionRoute* route = FindRoute(ToUpperAscii(method), path);
    if (!route) return std::nullopt;
    return RouteRule{route->right, false};
}

std::vector<DeclaredRoute> TCollectionService::Routes() {
    std::vector<DeclaredRoute> rows;
    // The prefix flag is not passed on; in these rows a closing slash in the path is what shows
    // it.
    for (const CollectionRoute& route : kRoutes) rows.push_back({route.method, route.path, route.right});
    return rows;
}

std::optional<web::BodyKind> TCollectionService::BodyKindFor(std::string_view method, std::string_view path) const {
    const CollectionRoute* route = FindRoute(ToUpperAscii(method), path);
    if (!route) return std::nullopt;
    return route->bodyLimit;
}

// The callbacks hold `this`, so the service must stay at its address and outlive whoever keeps
// them.
MediaEvents TCollectionService::EventsForMedia() {
    MediaEvents events;
    events.folderScanned = [this](const std::string& folder, const std::vector<media::ScannedTrack>& tracks) {
        index_.FolderScanned(folder, tracks);
    };
    events.offlineFilesChanged = [this] { index_.OfflineFilesChanged(); };
    return events;
}
