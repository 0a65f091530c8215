#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

// The engine's one JSON writer. Numbers take their shortest form: plain
// (0.85, 6, 1500) for magnitudes from 1e-7 up to below 1e21, and exponent form
// outside that range ("1e+21", "1.2345678901234568e+29", "1.5e-8"), as
// browsers write them; both are valid JSON, and a plain form of such numbers
// would run to dozens of digits. "/" is never escaped, control characters
// are, and bytes that are not valid UTF-8 are written as U+FFFD so the output
// is always valid JSON.
std::string JsonText(const boost::json::value& value);
std::string JsonTextIndented(const boost::json::value& value);  // two spaces per level

void AppendJson(std::string& out, const boost::json::value& value);
void AppendJsonString(std::string& out, std::string_view text);  // with the quotes
std::string JsonQuote(std::string_view text);
void AppendJsonNumber(std::string& out, double number);
