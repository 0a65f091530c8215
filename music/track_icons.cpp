/*
 * Keeps a table of data URLs in memory and decodes the requested entry anew for each answer. Serve
 * touches the response only after decoding has succeeded, so on false the caller still has it as
 * it was.
 */
#include "music/track_icons.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"
#include "platform/file_io.h"

void TrackIconTable::Load(const std::string& path) {
    // Cleared first, so a failed reload does not leave the earlier icons in place.
    table_.reset();
    const auto bytes = ReadWholeFile(path);
    if (!bytes || TrimView(*bytes).empty()) return;
    table_ = ParseJsonObject(*bytes);
}

namespace {

// "data:<type>;base64,<payload>" gives <type>; anything else is taken as SVG.
std::string MediaTypeOf(std::string_view dataUrl, size_t comma) {
    const size_t semicolon = dataUrl.find(';');
    // The type starts after the five characters of "data:". In "data:image/png;base64,AA" the
    // semicolon is at 14, so nine characters are taken: "image/png".
    if (StartsWith(dataUrl, "data:") && semicolon != std::string_view::npos && semicolon > 5 && semicolon < comma)
        return std::string(dataUrl.substr(5, semicolon - 5));
    return "image/svg+xml";
}

}  // namespace

bool TrackIconTable::Serve(std::string_view key, web::Response& response) const {
    const std::string_view trimmedKey = TrimView(key);
    if (!table_ || trimmedKey.empty()) return false;
    const auto dataUrl = StringMember(*table_, trimmedKey);
    if (!dataUrl || dataUrl->empty()) return false;
    const size_t comma = dataUrl->find(',');
    if (comma == std::string_view::npos) return false;
    auto bytes = Base64Decode(dataUrl->substr(comma + 1));
    if (!bytes || bytes->empty()) return false;

    response.status = 200;
    response.SetHeader("Content-Type", MediaTypeOf(*dataUrl, comma));
    response.SetHeader("Connection", "close");
    // 604800 seconds is seven days, during which a browser may show its cached copy without asking
    // again.
    response.SetHeader("Cache-Control", "public, max-age=604800");
    response.body = std::move(*bytes);
    return true;
}
