#include "workspace/core/text_helpers.h"

#include "common/text.h"

#include <cctype>

namespace {

constexpr std::string_view kCountryCode = "254";

std::string International(std::string_view digits, bool withCountryCode) {
    std::string number = "+";
    if (withCountryCode) number += kCountryCode;
    number += digits;
    return number;
}

bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string MaskSecret(std::string_view secret) {
    const std::string_view text = TrimView(secret);
    if (text.empty()) return {};
    if (text.size() <= 8) return "********";
    return std::string(text.substr(0, 5)) + "..." + std::string(text.substr(text.size() - 4));
}

std::string DigitsOnly(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

std::string UrlEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
    if (digits.size() == 10 && digits[0] == '0') return International(std::string_view(digits).substr(1), true);
    if (digits.size() == 12 && StartsWith(digits, kCountryCode)) return International(digits, false);
    if (digits.size() == 9 && (digits[0] == '7' || digits[0] == '1')) return International(digits, true);
    if (digits.empty()) return {};
    return International(digits, false);
}
