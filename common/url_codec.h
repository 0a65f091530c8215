#pragma once

#include <string>
#include <string_view>

// Percent decoding as the player routes use it: "+" becomes a space, "%XY" with
// two hexadecimal digits becomes that byte, anything else (a lone or broken "%")
// is copied unchanged. Bytes are joined without any character-set conversion.
std::string PercentDecode(std::string_view text);

// The value of one query parameter, or the empty text. The query is split on
// "&" only; a piece counts when its first "=" stands after its first character.
// Keys are percent-decoded, trimmed and compared lower-cased; the value is
// percent-decoded but not trimmed. The first matching piece wins.
std::string QueryParam(std::string_view query, std::string_view name);
