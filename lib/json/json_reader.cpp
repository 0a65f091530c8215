/*
 * Parses JSON text under one set of limits and reads typed members out of the result. The getters
 * check a member's kind before touching its value, so a wrong type leads to the fallback or to
 * nothing rather than to an exception. GetObject, GetArray and StringMember hand out pointers or
 * views into the object they are given, which must outlive them and stay unchanged.
 */
#include "lib/json/json_reader.h"

#include "common/text.h"

#include <boost/json/parse.hpp>

#include <cmath>

namespace json = boost::json;

json::parse_options EngineParseOptions() {
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    return options;
}

std::optional<json::value> ParseJson(std::string_view text, json::storage_ptr storage,
                                     std::string* error) {
    boost::system::error_code ec;
    json::value value = json::parse(json::string_view(text.data(), text.size()), ec,
                                    std::move(storage), EngineParseOptions());
    if (ec) {
        // The message is written only on failure; after a success the caller's string keeps its
        // old content.
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return value;
}

std::optional<json::object> ParseJsonObject(std::string_view text) {
    if (TrimView(text).empty()) return std::nullopt;
    auto value = ParseJson(text);
    if (!value || !value->is_object()) return std::nullopt;
    // Moves the object out of the local value, so its members are not copied.
    return std::move(value->get_object());
}

std::optional<std::string_view> StringMember(const json::object& object, std::string_view key) {
    const json::value* member = object.if_contains(json::string_view(key.data(), key.size()));
    if (!member || !member->is_string()) return std::nullopt;
    const json::string& text = member->get_string();
    return std::string_view(text.data(), text.size());
}

std::string GetString(const json::object& object, std::string_view key, std::string_view fallback) {
    // StringMember gives only a view, and the copy made here lets the result outlive both the
    // object and the fallback.
    return std::string(StringMember(object, key).value_or(fallback));
}

std::string GetTrimmedString(const json::object& object, std::string_view key,
                             std::string_view fallback) {
    return Trim(StringMember(object, key).value_or(fallback));
}

bool GetBool(const json::object& object, std::string_view key, bool fallback) {
    const json::value* member = object.if_contains(json::string_view(key.data(), key.size()));
    return (member && member->is_bool()) ? member->get_bool() : fallback;
}

double GetDouble(const json::object& object, std::string_view key, double fallback) {
    const json::value* member = object.if_contains(json::string_view(key.data(), key.size()));
    if (!member) return fallback;
    switch (member->kind()) {
        // Integers beyond 2^53 may be rounded, as a double has 53 bits of precision.
        case json::kind::int64: return static_cast<double>(member->get_int64());
        case json::kind::uint64: return static_cast<double>(member->get_uint64());
        case json::kind::double_: return member->get_double();
        default: return fallback;
    }
}

int64_t GetInt(const json::object& object, std::string_view key, int64_t fallback) {
    const json::value* member = object.if_contains(json::string_view(key.data(), key.size()));
    if (!member) return fallback;
    switch (member->kind()) {
        case json::kind::int64: return member->get_int64();
        case json::kind::uint64:
            // An unsigned number above INT64_MAX is held at that limit: 9223372036854775808 gives
            // 9223372036854775807.
            return member->get_uint64() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                           : static_cast<int64_t>(member->get_uint64());
        case json::kind::double_: {
            const double number = member->get_double();
            // Converting a double outside the int64_t range is undefined, and 9.2e18 lies just
            // below 2^63, about 9.223e18. Smaller numbers lose their fraction toward zero: 2.9
            // gives 2 and -2.9 gives -2.
            if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return fallback;
            return static_cast<int64_t>(number);
        }
        default: return fallback;
    }
}

const json::object* GetObject(const json::object& object, std::string_view key) {
    const json::value* member = object.if_contains(json::string_view(key.data(), key.size()));
    return (member && member->is_object()) ? &member->get_object() : nullptr;
}

const json::array* GetArray(const json::object& object, std::string_view key) {
    const json::value* member = object.if_contains(json::string_view(key.data(), key.size()));
    return (member && member->is_array()) ? &member->get_array() : nullptr;
}
