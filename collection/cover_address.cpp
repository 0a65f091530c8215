/*
 * Chooses a picture address by prefix: a trimmed "/api/" path comes back unchanged, a web address
 * is percent-encoded into the url parameter of the icon path, and anything else, empty text
 * included, gives nullopt.
 */
#include "collection/cover_address.h"

#include "common/text.h"

#include <cctype>
#include <cstdio>

namespace collection {

namespace {

// Letters, digits and "-._~" stay; every other byte is written as %XY.
std::string PercentEncode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // isalnum needs a non-negative value, and the cast also keeps %02X to two digits: byte
        // 0xE9 becomes %E9.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> CoverAddress(std::string_view artwork) {
    artwork = TrimView(artwork);
    if (StartsWith(artwork, "/api/")) return std::string(artwork);
    if (StartsWithIgnoreCase(artwork, "http://") || StartsWithIgnoreCase(artwork, "https://"))
        return "/api/media/icon?url=" + PercentEncode(artwork);
    return std::nullopt;
}

}  // namespace collection
