/*
 * Refuses a save whose sender worked from an outdated copy, and builds the JSON answers for saves
 * and single-section reads. SaveIfCurrent compares the named revisions with the stored ones before
 * it calls `save`, so a mismatch ends the request with the store untouched. After a successful
 * save it reads the revisions again, because the sender needs them for its next save. Checking and
 * saving are separate steps, which hold together only while the caller keeps the request lock.
 */
#include "music/revision_check.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "lib/json/json_writer.h"

#include <cmath>
#include <optional>

namespace json = boost::json;

namespace {

constexpr std::string_view kStaleMessage =
    "This was changed on another device in the meantime. Your screen now shows the latest version.";

// Names from requests pass through here before any comparison, so " Playlists " and "playlists"
// mean the same section.
std::string SectionName(std::string_view raw) { return ToLowerAscii(TrimView(raw)); }

// A whole number, as JSON may write it (8, 8.0); nothing for any other value.
std::optional<int64_t> WholeNumber(const json::value& value) {
    if (value.is_int64()) return value.get_int64();
    // A larger unsigned value would turn negative in the cast, so it counts as no revision.
    if (value.is_uint64() && value.get_uint64() <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(value.get_uint64());
    if (value.is_double()) {
        const double number = value.get_double();
        // The bound lies just under 2^53, below which a double holds whole numbers exactly. 8.0
        // gives 8, while 8.5 fails the trunc test.
        if (std::isfinite(number) && std::fabs(number) < 9.0e15 && std::trunc(number) == number)
            return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

// The revision the body names for `section`, if any.
std::optional<int64_t> ExpectedRevision(const json::object* body, std::string_view section, size_t sectionCount) {
    if (!body) return std::nullopt;
    const json::value* named = body->if_contains(json::string_view(kIfRevisionMember.data(), kIfRevisionMember.size()));
    if (!named) return std::nullopt;
    if (named->is_object()) {
        // Only the member's name is normalised here, so `section` must already be trimmed and
        // lower-case to match.
        for (const auto& member : named->get_object())
            if (SectionName(std::string_view(member.key().data(), member.key().size())) == section)
                return WholeNumber(member.value());
        return std::nullopt;
    }
    // A bare number cannot say which of several sections it belongs to, so it counts only when one
    // is written.
    return sectionCount == 1 ? WholeNumber(*named) : std::nullopt;
}

void SendStale(TMusicDB& store, std::string_view section, web::Response& response) {
    std::string answer = "{\"ok\":false,\"error\":" + JsonQuote(kStaleMessage) + ",";
    // The text so far ends in a comma because the section's members follow it. If reading them
    // fails, the partial text is dropped and a 500 goes out instead.
    if (Status read = store.AppendSectionMembers(section, answer); !read.ok)
        return SendJsonError(response, read.message, 500);
    answer.push_back('}');
    SendJson(response, std::move(answer), 409);
}

}  // namespace

std::vector<std::string> SectionsWrittenByPut(const json::object& body) {
    std::vector<std::string> sections;
    const auto add = [&](std::string_view raw) {
        std::string name = SectionName(raw);
        if (!TMusicDB::IsKnownSection(name)) return;
        // "Playlists" and "playlists" in one body must count once: the list's size decides whether
        // a bare revision number applies.
        for (const auto& known : sections)
            if (known == name) return;
        sections.push_back(std::move(name));
    };
    // A "section" member marks a save of that one section, so the other members are not taken for
    // section names. If it is not a string, the list stays empty.
    if (body.contains("section")) {
        if (const auto* name = body.if_contains("section"); name && name->is_string())
            add(std::string_view(name->get_string().data(), name->get_string().size()));
        return sections;
    }
    for (const auto& member : body) add(std::string_view(member.key().data(), member.key().size()));
    return sections;
}

void SaveIfCurrent(TMusicDB& store, const json::object* body, const std::vector<std::string>& sections,
                   const std::function<Status()>& save, web::Response& response) {
    bool named = false;
    for (const auto& section : sections) {
        const auto expected = ExpectedRevision(body, section, sections.size());
        if (!expected) continue;
        named = true;
        int64_t current = 0;
        if (Status read = store.GetRevision(section, current); !read.ok) return SendJsonError(response, read.message, 500);
        // The first stale section ends the request, even when sections checked earlier were
        // current.
        if (current != *expected) return SendStale(store, section, response);
    }
    const Status saved = save();
    if (!saved.ok || !named) return SendStatus(response, saved, 400);
    std::string answer = "{\"ok\":true,\"revisions\":{";
    for (size_t i = 0; i < sections.size(); ++i) {
        int64_t revision = 0;
        if (Status read = store.GetRevision(sections[i], revision); !read.ok)
            return SendJsonError(response, read.message, 500);
        // The comma goes before each entry except the first, which gives {"a":9,"b":4} for two
        // sections.
        answer += i ? ",\"" : "\"";
        answer += sections[i] + "\":" + std::to_string(revision);
    }
    answer += "}}";
    SendJson(response, std::move(answer));
}

void AnswerSectionRead(TMusicDB& store, std::string_view rawName, web::Response& response) {
    const std::string name = SectionName(rawName);
    if (!TMusicDB::IsKnownSection(name)) return SendJsonError(response, "Unknown library section.", 400);
    std::string answer = "{\"ok\":true,";
    if (Status read = store.AppendSectionMembers(name, answer); !read.ok)
        return SendJsonError(response, read.message, 500);
    answer.push_back('}');
    SendJson(response, std::move(answer));
}
