/*
 * Decodes and encodes percent-escaped text and looks up single parameters in a query string.
 * QueryParam decodes both keys and values through PercentDecode, while RawQueryParam compares and
 * returns the bytes as they came. Both lookups walk the pieces between "&" signs from left to
 * right and stop at the first match.
 */
#include "common/url_codec.h"

#include "common/text.h"

namespace {

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit, which PercentDecode takes
// as a broken escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%2F" this is 2 * 16 + 15 = 47, the byte of "/".
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            } else {
                // Only the "%" is consumed, so the two characters after it are still read in their
                // own right: "%+1" gives "% 1".
                out.push_back(c);
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string QueryParam(std::string_view query, std::string_view name, QueryEnds ends) {
    if (TrimView(query).empty()) return {};
    if (ends == QueryEnds::Trimmed) query = TrimView(query);
    // The wanted name is only lower-cased, not decoded or trimmed, so callers pass it in plain
    // form.
    const std::string wanted = ToLowerAscii(name);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        const size_t equals = piece.find('=');
        if (equals != std::string_view::npos && equals > 0) {
            const std::string key = ToLowerAscii(Trim(PercentDecode(piece.substr(0, equals))));
            if (key == wanted) return PercentDecode(piece.substr(equals + 1));
        }
        // After the last piece this is one past the query's size, which ends the loop.
        start = end + 1;
    }
    return {};
}

std::string RawQueryParam(std::string_view query, std::string_view name) {
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        const size_t equals = piece.find('=');
        // An empty name can match here: "=x" yields "x", unlike in QueryParam.
        if (equals != std::string_view::npos && EqualsIgnoreCase(piece.substr(0, equals), name))
            return std::string(piece.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; the unsigned value keeps the shift and the table index below
        // within 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
            continue;
        }
        out += '%';
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}
