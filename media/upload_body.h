#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace media {

// What an upload's JSON body carries: {"dataBase64": "...", "fileName": "..."}.
struct UploadBody {
    bool isObject = false;                // the body is one JSON object
    bool hasData = false;                 // "dataBase64" is a string with more than white space
    std::optional<std::string> fileName;  // when "fileName" is a string
    std::optional<std::string> bytes;     // the decoded data; nothing when it is not valid Base64
};

// Reads the body in one pass without building a document: the Base64 text is
// decoded block by block as the parser reaches it, so an upload takes its body
// and its decoded bytes in memory, never a copy of the text besides. A member
// given twice counts by its last value, as in a parsed document.
UploadBody ReadUploadBody(std::string_view body);

}  // namespace media
