/*
 * Masks secrets, escapes text for URLs and XML, and brings phone numbers to one form. The
 * functions keep no state and return new strings. NormalizePhone builds on DigitsOnly, so spaces,
 * dashes and a leading plus are gone before it looks at the length.
 */
#include "workspace/core/text_helpers.h"

#include "common/text.h"
#include "common/url_codec.h"

#include <vector>

namespace {

constexpr std::string_view kCountryCode = "254";

// A mask shows the first 5 and the last 4 characters only when at least as
// many characters stay hidden, so a short secret is never shown nearly whole.
constexpr size_t kMaskHeadCharacters = 5;
constexpr size_t kMaskTailCharacters = 4;
constexpr size_t kMaskShowsEndsFrom = 2 * (kMaskHeadCharacters + kMaskTailCharacters);

std::string International(std::string_view digits, bool withCountryCode) {
    std::string number = "+";
    if (withCountryCode) number += kCountryCode;
    number += digits;
    return number;
}

}  // namespace

std::string MaskSecret(std::string_view secret) {
    const std::string_view text = TrimView(secret);
    if (text.empty()) return {};
    // Where each character (UTF-8 code point) starts, so no character is cut in half.
    std::vector<size_t> starts;
    // Bytes of the form 10xxxxxx continue a character, so they are not counted as starts.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    // The limit counts characters, not bytes. With 18 of them the head stops before starts[5] and
    // the tail begins at starts[14], which leaves 9 hidden; the fixed eight stars do not give away
    // a shorter length.
    if (starts.size() < kMaskShowsEndsFrom) return "********";
    const size_t headEnd = starts[kMaskHeadCharacters];
    const size_t tailStart = starts[starts.size() - kMaskTailCharacters];
    return std::string(text.substr(0, headEnd)) + "..." + std::string(text.substr(tailStart));
}

std::string DigitsOnly(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

std::string UrlEncode(std::string_view text) { return PercentEncode(text); }

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of an entity just written is not escaped again.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string NormalizePhone(std::string_view text) {
    const std::string digits = DigitsOnly(text);
    // "0700 000 000" has 10 digits and a leading 0, which gives way to the country code:
    // +254700000000.
    if (digits.size() == 10 && digits[0] == '0') return International(std::string_view(digits).substr(1), true);
    if (digits.size() == 12 && StartsWith(digits, kCountryCode)) return International(digits, false);
    if (digits.size() == 9 && (digits[0] == '7' || digits[0] == '1')) return International(digits, true);
    if (digits.empty()) return {};
    // Anything else is taken as already international and only gains the plus.
    return International(digits, false);
}
