/*
 * Small text helpers that change or fold ASCII letters only, whatever the locale; bytes of 128 and
 * up keep their value, so UTF-8 text stays intact.
 */
#include "common/text.h"

namespace {

// Without the cast, bytes of 128 and up would be negative where char is signed and would be
// trimmed like blanks.
bool IsTrimmable(char c) { return static_cast<unsigned char>(c) <= ' '; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string_view TrimView(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmable(text[begin])) ++begin;
    while (end > begin && IsTrimmable(text[end - 1])) --end;
    // The result points into the caller's characters and holds only as long as they do.
    return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

void LowerAsciiInPlace(std::string& text) {
    for (char& c : text) c = LowerAscii(c);
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    LowerAsciiInPlace(out);
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of a shorter text, so the comparison fails rather than reading past
    // it.
    return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}
