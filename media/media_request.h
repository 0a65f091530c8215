#pragma once

#include "lib/http/reply.h"
#include "common/url_codec.h"
#include "lib/http/http_message.h"

#include <string>
#include <string_view>

// How media routes read their input and answer JSON. The rules are the
// engine's common ones; the only difference is that the media routes trim the
// whole query before splitting it.
namespace media {

// "+" becomes a space and "%XY" the byte XY; a broken "%" stays as written.
inline std::string UrlDecode(std::string_view text) { return PercentDecode(text); }

inline std::string QueryParam(std::string_view query, std::string_view name) {
    return ::QueryParam(query, name, QueryEnds::Trimmed);
}

// The status, the JSON headers ("Connection: close", "Cache-Control: no-cache") and the text.
inline void SendJsonReply(web::Response& response, std::string json, int status) {
    SendJson(response, std::move(json), status);
}

}  // namespace media
