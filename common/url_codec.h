#pragma once

#include <string>
#include <string_view>

// Percent decoding as the player routes use it: "+" becomes a space, "%XY" with
// two hexadecimal digits becomes that byte, anything else (a lone or broken "%")
// is copied unchanged. Bytes are joined without any character-set conversion.
std::string PercentDecode(std::string_view text);
// Writes every byte but ASCII letters, digits and "-._~" as "%XX", for a value
// put in a query.
std::string PercentEncode(std::string_view text);

// How QueryParam treats white space around the whole query: the player routes
// split it as it came (a trailing space stays part of the last value); the
// media routes trim the query before splitting it.
enum class QueryEnds { Kept, Trimmed };

// The value of one query parameter, or the empty text. The query is split on
// "&" only; a piece counts when its first "=" stands after its first character.
// Keys are percent-decoded, trimmed and compared lower-cased; the value is
// percent-decoded but not trimmed. The first matching piece wins.
std::string QueryParam(std::string_view query, std::string_view name, QueryEnds ends = QueryEnds::Kept);

// The workspace's reading of a query parameter: the query is split on "&" only,
// and the value is the text after the first "=" of the first piece whose name
// (the text before that "=") equals `name`, ASCII letter case ignored. The value
// is returned as it came, without percent-decoding; "" when no piece matches.
std::string RawQueryParam(std::string_view query, std::string_view name);
