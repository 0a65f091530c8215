#include "common/text.h"
#include "lib/json/json_reader.h"
#include "subsonic/player_sections.h"
#include "subsonic/subsonic_methods.h"
#include "subsonic/track_lists.h"

#include <boost/json/array.hpp>

// The catalogue's radio stations (its live entries) for the apps' radio screens. Apps play
// them from their own addresses, as the player does.
namespace subsonic {
namespace {

namespace json = boost::json;

// As the player tells a live entry: marked live, or filed under the "radio" category.
bool IsStation(const json::object& entry) {
    if (const json::value* live = entry.if_contains("live"); live && live->is_bool() && live->get_bool()) return true;
    return EqualsIgnoreCase(Trim(GetString(entry, "category")), "radio");
}

bool IsWebAddress(std::string_view url) { return StartsWithIgnoreCase(url, "http://") || StartsWithIgnoreCase(url, "https://"); }

Outcome GetInternetRadioStations(MethodCall& call) {
    json::value catalog;
    if (Status read = ReadPlayerSection(*call.services.player, "catalog", catalog); !read.ok)
        return Outcome::Error(ErrorCode::Generic, read.message);
    Element body("answer");
    Element& list = body.Add("internetRadioStations");
    if (!catalog.is_array()) return Outcome::Answer(std::move(body));
    for (const json::value& entry : catalog.as_array()) {
        if (!entry.is_object() || !IsStation(entry.as_object())) continue;
        const json::object& station = entry.as_object();
        const std::string url = Trim(GetString(station, "url"));
        if (!IsWebAddress(url)) continue;
        Element& item = list.AddItem("internetRadioStation");
        item.Set("id", TrackKey(entry))
            .Set("name", GetString(station, "title", GetString(station, "name", url)))
            .Set("streamUrl", url);
    }
    return Outcome::Answer(std::move(body));
}

constexpr Method kRadioMethods[] = {
    {"getInternetRadioStations", GetInternetRadioStations, MethodRight::View},
};

}  // namespace

MethodTable RadioMethods() { return kRadioMethods; }

}  // namespace subsonic
