#pragma once

#include <optional>
#include <string>
#include <string_view>

// What TakeOutTopMember found of the member it took out.
struct TakenMember {
    // The last value given under that name when it is a string, decoded; nothing
    // when it is another JSON type or longer than the caller's limit.
    std::optional<std::string> text;
};

// When `json` is one valid JSON object with top-level members named `name`
// (however the name is escaped), removes every one of them from the text in
// place, without building a document and without a copy of the text, and
// tells the value the last one had (a parsed document keeps the last value
// of a repeated name). Members of nested objects stay. Nothing, and the text
// untouched, when it is not a valid JSON object or has no such member.
std::optional<TakenMember> TakeOutTopMember(std::string& json, std::string_view name, size_t longestText);
