// Catalogue search and the saving of whole sections sent by the interface.
#include "music/music_db.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <boost/json/monotonic_resource.hpp>

#include <unordered_set>

namespace json = boost::json;

namespace {

constexpr int64_t kDefaultSearchLimit = 36;
constexpr int64_t kMaxSearchLimit = 100;
constexpr std::array<std::string_view, 6> kSearchedMembers = {"title", "artist", "album", "genre", "folder", "category"};

std::string TrackIdentity(const json::object& track) {
    std::string identity = Trim(StringMember(track, "id").value_or(""));
    if (identity.empty()) identity = Trim(StringMember(track, "url").value_or(""));
    LowerAsciiInPlace(identity);
    return identity;
}

void BuildHaystack(const json::object& track, std::string& haystack) {
    haystack.clear();
    for (size_t i = 0; i < kSearchedMembers.size(); ++i) {
        if (i > 0) haystack.push_back(' ');
        haystack += StringMember(track, kSearchedMembers[i]).value_or("");
    }
    LowerAsciiInPlace(haystack);
}

struct SearchWalk {
    std::string needle;
    size_t limit;
    json::array results;
    std::unordered_set<std::string> seen;
    std::string haystack;

    void Visit(const json::object& track) {
        const std::string identity = TrackIdentity(track);
        if (!identity.empty() && seen.count(identity)) return;
        if (!needle.empty()) {
            BuildHaystack(track, haystack);
            if (haystack.find(needle) == std::string::npos) return;
        }
        if (!identity.empty()) seen.insert(identity);
        if (results.size() < limit) results.emplace_back(json::value(track));
    }
};

Status SaveFailure(std::string_view detail) { return Status::Failure("Could not save changes: " + std::string(detail)); }

}  // namespace

std::string TMusicDB::SearchTracks(std::string_view text, int64_t limit) {
    if (limit < 1) limit = kDefaultSearchLimit;
    if (limit > kMaxSearchLimit) limit = kMaxSearchLimit;
    SearchWalk walk{ToLowerAscii(TrimView(text)), static_cast<size_t>(limit), {}, {}, {}};

    for (const std::string_view section : {"library", "catalog"}) {
        json::monotonic_resource arena;
        std::optional<json::value> parsed;
        ReadSection(section, [&](std::string_view stored) {
            if (!TrimView(stored).empty()) parsed = ParseJson(stored, &arena);
        });
        if (!parsed || !parsed->is_array()) continue;
        for (const auto& element : parsed->get_array())
            if (element.is_object()) walk.Visit(element.get_object());
    }

    json::value tracks(std::move(walk.results));
    StripPrivateFields(tracks);
    std::string out = "{\"ok\":true,\"query\":";
    AppendJsonString(out, TrimView(text));
    out += ",\"total\":" + std::to_string(tracks.get_array().size()) + ",\"tracks\":";
    AppendJson(out, tracks);
    out.push_back('}');
    return out;
}

Status TMusicDB::SaveSection(std::string_view rawName, std::string_view text) {
    const std::string name = ToLowerAscii(TrimView(rawName));
    if (!IsKnownSection(name)) return Status::Failure("Unknown library section.");
    if (TrimView(text).empty()) return Status::Failure("Could not save that section right now.");
    std::string error;
    auto value = ParseJson(text, {}, &error);
    if (!value) return SaveFailure(error);
    if (name == "catalog" || name == "library") StripPrivateFields(*value);
    if (Status stored = PutSection(name, JsonText(*value)); !stored.ok) return SaveFailure(stored.message);
    return Status::Success();
}

Status TMusicDB::ApplyStatePut(const json::object* body) {
    if (!body) return Status::Failure("No changes were provided.");

    if (body->contains("section")) {
        const std::string name(StringMember(*body, "section").value_or(""));
        const json::value* content = body->if_contains("value");
        if (!content) content = body->if_contains("data");
        if (!content) return Status::Failure("Missing section data.");
        if (content->is_string()) {
            const json::string& serialised = content->get_string();
            return SaveSection(name, std::string_view(serialised.data(), serialised.size()));
        }
        return SaveSection(name, JsonText(*content));
    }

    bool savedAny = false;
    for (const auto& member : *body) {
        const std::string name = ToLowerAscii(TrimView(std::string_view(member.key().data(), member.key().size())));
        if (!IsKnownSection(name)) continue;
        if (Status saved = SaveSection(name, JsonText(member.value())); !saved.ok) return saved;
        savedAny = true;
    }
    if (!savedAny) return Status::Failure("No valid library fields were found to save.");
    return Status::Success();
}
