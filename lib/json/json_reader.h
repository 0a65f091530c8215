#pragma once

#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Nesting allowed in every JSON text the engine reads: far deeper than the
// library's default of 32 (stored sections come from the interface), yet
// shallow enough that the writer's recursion stays well inside a connection
// thread's small stack.
inline constexpr std::size_t kMaxJsonDepth = 256;
boost::json::parse_options EngineParseOptions();

// Strict parsing of UTF-8 JSON text.
std::optional<boost::json::value> ParseJson(std::string_view text,
                                            boost::json::storage_ptr storage = {},
                                            std::string* error = nullptr);

// A request body read as an object: empty, unparsable or non-object text gives nothing.
std::optional<boost::json::object> ParseJsonObject(std::string_view text);

// Typed getters with defaults: a missing member, or a member of another JSON type,
// gives the default. GetTrimmedString trims the text it returns.
std::string GetString(const boost::json::object& object, std::string_view key,
                      std::string_view fallback = {});
std::string GetTrimmedString(const boost::json::object& object, std::string_view key,
                             std::string_view fallback = {});
bool GetBool(const boost::json::object& object, std::string_view key, bool fallback);
int64_t GetInt(const boost::json::object& object, std::string_view key, int64_t fallback);
double GetDouble(const boost::json::object& object, std::string_view key, double fallback);
const boost::json::object* GetObject(const boost::json::object& object, std::string_view key);
const boost::json::array* GetArray(const boost::json::object& object, std::string_view key);

// A string member's text without copying it, or nothing.
std::optional<std::string_view> StringMember(const boost::json::object& object, std::string_view key);
