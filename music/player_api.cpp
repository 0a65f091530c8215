/*
 * Answers the player's HTTP calls by matching method and path against one route table and passing
 * the request to that row's function. The same table supplies the right a route needs, its body
 * size class and the listing of routes, so a new route is one new row. Reads go to the store and
 * come back as JSON. Saves parse the body first, then hand SaveIfCurrent the sections they touch
 * together with the store call to make.
 */
#include "music/player_api.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "common/url_codec.h"
#include "lib/json/json_reader.h"
#include "music/revision_check.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace json = boost::json;

namespace {

constexpr int64_t kDefaultSearchLimit = 36;
constexpr int64_t kDefaultCatalogStart = 100;
constexpr int64_t kMaxCatalogStart = 500;

void ReadState(TMusicDB& store, const web::Request&, web::Response& response) {
    std::string state;
    const Status read = store.GetStateJson(state);
    if (!read.ok) return SendJsonError(response, read.message, 500);
    SendJson(response, std::move(state));
}

// Accepts a decimal number only when it fills the whole text. "", "12abc", "+5" and a value too
// large for 64 bits all give the fallback, while "-5" is returned as it is, so callers must bound
// the result themselves.
int64_t ParseLimit(const std::string& text, int64_t fallback) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) return fallback;
    return value;
}

// The first screenful of the catalogue, asked for before the whole state.
void ReadCatalogStart(TMusicDB& store, const web::Request& request, web::Response& response) {
    const int64_t asked = ParseLimit(Trim(QueryParam(request.query, "count")), kDefaultCatalogStart);
    std::string answer;
    // Clamped before the cast, because a negative number would turn into a huge size_t. A count of
    // 0 reads 1 track, 9999 reads 500, and a missing one reads 100.
    const Status read = store.GetCatalogStart(static_cast<size_t>(std::clamp<int64_t>(asked, 1, kMaxCatalogStart)), answer);
    if (!read.ok) return SendJsonError(response, read.message, 500);
    SendJson(response, std::move(answer));
}

// Passes the limit on unbounded, since SearchTracks applies the range itself.
void Search(TMusicDB& store, const web::Request& request, web::Response& response) {
    const int64_t limit = ParseLimit(Trim(QueryParam(request.query, "limit")), kDefaultSearchLimit);
    SendJson(response, store.SearchTracks(QueryParam(request.query, "q"), limit));
}

void ReadSection(TMusicDB& store, const web::Request& request, web::Response& response) {
    AnswerSectionRead(store, QueryParam(request.query, "name"), response);
}

// A body that is not a JSON object is refused with 400 before the store is touched. SaveIfCurrent
// gets the names of the sections this body would write, and the write itself as a callback.
void PutState(TMusicDB& store, const web::Request& request, web::Response& response) {
    const auto body = ParseJsonObject(request.body);
    if (!body) return SendJsonError(response, "Please check your changes and try again.", 400);
    SaveIfCurrent(store, &*body, SectionsWrittenByPut(*body), [&] { return store.ApplyStatePut(&*body); }, response);
}

void SaveSettings(TMusicDB& store, const web::Request& request, web::Response& response) {
    auto body = ParseJsonObject(request.body);
    if (!body) return SendJsonError(response, "Please check your preferences and try again.", 400);
    // The revision is about the save, not a preference to store.
    json::object preferences = *body;
    // Removed from a copy, because SavePreferences merges every member it is given into the
    // settings. SaveIfCurrent still receives the full body with the revision in it.
    preferences.stable_erase(json::string_view(kIfRevisionMember.data(), kIfRevisionMember.size()));
    SaveIfCurrent(store, &*body, {"settings"}, [&] { return store.SavePreferences(&preferences); }, response);
}

// Lenient about its input: with no usable body, or neither member present as a string, the flat
// preset is applied. "preset" is preferred to "eqPreset" when both are sent.
void ApplyPreset(TMusicDB& store, const web::Request& request, web::Response& response) {
    std::string name = "flat";
    const auto body = ParseJsonObject(request.body);
    if (body) {
        if (auto preset = StringMember(*body, "preset"))
            name = std::string(*preset);
        else if (auto eqPreset = StringMember(*body, "eqPreset"))
            name = std::string(*eqPreset);
    }
    // Without a parsed body a null pointer is passed, so SaveIfCurrent has to accept one.
    SaveIfCurrent(store, body ? &*body : nullptr, {"settings"}, [&] { return store.ApplyPreset(name); }, response);
}

// One row of the route table. The answer is a plain function pointer, so handlers take what they
// need from their three arguments and capture nothing.
struct PlayerRoute {
    std::string_view method;
    std::string_view path;
    RouteRight right;
    void (*answer)(TMusicDB&, const web::Request&, web::Response&);
    web::BodyKind bodyLimit;
};

// Saves of the state may carry a whole catalogue. The start of the catalogue is part of what
// the state read gives, so it is open as that is.
constexpr std::array<PlayerRoute, 7> kPlayerRoutes = {{
    {"GET", "/api/music/search", RouteRight::View, Search, web::BodyKind::Small},
    {"GET", "/api/state", RouteRight::None, ReadState, web::BodyKind::Small},
    {"GET", "/api/state/catalog-start", RouteRight::None, ReadCatalogStart, web::BodyKind::Small},
    {"GET", "/api/state/section", RouteRight::View, ReadSection, web::BodyKind::Small},
    {"POST", "/api/preset", RouteRight::ManageSettings, ApplyPreset, web::BodyKind::StateSave},
    {"POST", "/api/settings", RouteRight::ManageSettings, SaveSettings, web::BodyKind::StateSave},
    {"POST", "/api/state/put", RouteRight::CreateOrEdit, PutState, web::BodyKind::StateSave},
}};

}  // namespace

// Method and path must match a row exactly, including case and any trailing slash. A known path
// with another method therefore gets the same 404 as an unknown path.
void AnswerPlayerApi(TMusicDB& store, const web::Request& request, web::Response& response) {
    for (const auto& route : kPlayerRoutes) {
        if (route.method == request.method && route.path == request.path) return route.answer(store, request, response);
    }
    SendJsonError(response, "That action is not available.", 404);
}

// The false says that the route does not want its body parsed in advance: the handlers here call
// ParseJsonObject on request.body themselves.
std::optional<RouteRule> PlayerApiRule(std::string_view method, std::string_view path) {
    for (const auto& route : kPlayerRoutes)
        if (route.method == method && route.path == path) return RouteRule{route.right, false};
    return std::nullopt;
}

// The views in the rows point at string literals in the table, so the list stays usable after the
// call.
std::vector<DeclaredRoute> PlayerApiRoutes() {
    std::vector<DeclaredRoute> rows;
    for (const auto& route : kPlayerRoutes) rows.push_back({route.method, route.path, route.right});
    return rows;
}

web::BodyKind PlayerApiBodyKind(std::string_view method, std::string_view path) {
    for (const auto& route : kPlayerRoutes)
        if (route.method == method && route.path == path) return route.bodyLimit;
    return web::BodyKind::Small;
}
