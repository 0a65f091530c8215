/*
 * Reads a stored JSON list from the app_sections table and works out which tracks came to its top
 * since the last read. NewPlays takes keys from the front until it meets the key that was on top
 * before, and hands back the new top for the next call.
 */
#include "collection/play_counts.h"

#include "lib/json/json_reader.h"

namespace collection {

namespace {

// The player knows a track by its id, else its address.
std::string KeyOf(const boost::json::value& entry) {
    if (!entry.is_object()) return {};
    for (const char* member : {"id", "url", "localUrl"}) {
        const auto text = StringMember(entry.get_object(), member);
        if (text && !text->empty()) return std::string(*text);
    }
    return {};
}

}  // namespace

std::vector<std::string> SectionTrackKeys(sqlite::Database& database, std::string_view section) {
    sqlite::Statement query;
    std::vector<std::string> keys;
    if (!query.Prepare(database, "SELECT v FROM app_sections WHERE k = :section").ok ||
        !query.BindText(":section", std::string(section)).ok || query.Next() != sqlite::Statement::Step::Row)
        return {};
    const auto list = ParseJson(query.ColumnText(0));
    if (!list || !list->is_array()) return {};
    for (const boost::json::value& entry : list->get_array())
        if (std::string key = KeyOf(entry); !key.empty()) keys.push_back(std::move(key));
    return keys;
}

std::vector<std::string> NewPlays(sqlite::Database& database, const std::string& previousTop, std::string& top) {
    const std::vector<std::string> keys = SectionTrackKeys(database, "recent");
    // Written before previousTop is compared, so the two must not be the same string.
    top = keys.empty() ? std::string() : keys.front();
    std::vector<std::string> plays;
    for (const std::string& key : keys) {
        // With "b" on top before, the list c, a, b, d gives the plays c and a.
        if (!previousTop.empty() && key == previousTop) return plays;
        plays.push_back(key);
    }
    return plays;
}

}  // namespace collection
