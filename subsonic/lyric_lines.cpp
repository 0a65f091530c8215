/*
 * Turns one lyrics text into timed or plain lines. ReadLyricLines splits the text and has
 * LeadingTimes take the bracketed tags off each line; when no line has a time, it returns the
 * split lines with their brackets. The helpers pass views into the caller's text, and the words
 * are copied only when a LyricLine is made.
 */
#include "subsonic/lyric_lines.h"

#include "common/text.h"

#include <algorithm>
#include <charconv>

namespace subsonic {
namespace {

// The whole text must be one number: an empty text, "12a" or a value too large for int64_t is
// refused.
bool ReadNumber(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "mm:ss", "mm:ss.x", "mm:ss.xx" or "mm:ss.xxx" in milliseconds; nothing for anything else.
std::optional<int64_t> TimeTag(std::string_view tag) {
    const auto colon = tag.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view seconds = tag.substr(colon + 1), fraction;
    // A second colon may introduce the fraction as well as a dot, so "01:02:50" reads like
    // "01:02.50".
    if (const auto dot = seconds.find_first_of(".:"); dot != std::string_view::npos) {
        fraction = seconds.substr(dot + 1);
        seconds = seconds.substr(0, dot);
    }
    int64_t minutes = 0, wholeSeconds = 0, parts = 0;
    if (!ReadNumber(tag.substr(0, colon), minutes) || !ReadNumber(seconds, wholeSeconds) || wholeSeconds >= 60) return std::nullopt;
    if (!fraction.empty() && (fraction.size() > 3 || !ReadNumber(fraction, parts))) return std::nullopt;
    // Fills the fraction up to three digits: "5" becomes 500 and "05" becomes 50. So "01:02.50"
    // gives (60 + 2) * 1000 + 500 = 62500.
    for (std::size_t digits = fraction.size(); digits < 3; ++digits) parts *= 10;
    return (minutes * 60 + wholeSeconds) * 1000 + parts;
}

// Blank lines within the text are kept, those at its end are dropped, so a text of blank lines
// gives none.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && TrimView(lines.back()).empty()) lines.pop_back();
    return lines;
}

// The time tags at the start of the line; `words` is what follows them.
std::vector<int64_t> LeadingTimes(std::string_view line, std::string_view& words, bool& tagged) {
    std::vector<int64_t> times;
    tagged = false;
    std::string_view rest = TrimView(line);
    while (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) break;
        tagged = true;
        // Each closed bracket is taken off, but only a time is kept, so "[ar:...]" adds nothing.
        if (const auto time = TimeTag(rest.substr(1, close - 1))) times.push_back(*time);
        rest.remove_prefix(close + 1);
    }
    words = TrimView(rest);
    return times;
}

}  // namespace

Lyrics ReadLyricLines(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    Lyrics timed{true, {}};
    for (const std::string_view line : lines) {
        std::string_view words;
        bool tagged = false;
        // Each time tag makes its own line: "[00:10][01:10]la" gives "la" at 10000 and at 70000. A
        // line without a time adds none.
        for (const int64_t start : LeadingTimes(line, words, tagged)) timed.lines.push_back({start, std::string(words)});
    }
    if (!timed.lines.empty()) {
        // Repeated tags put lines out of time order. The stable sort keeps lines with equal times
        // in the order of the text.
        std::stable_sort(timed.lines.begin(), timed.lines.end(),
                         [](const LyricLine& a, const LyricLine& b) { return *a.startMs < *b.startMs; });
        return timed;
    }
    Lyrics plain;
    for (const std::string_view line : lines) plain.lines.push_back({std::nullopt, std::string(line)});
    return plain;
}

}  // namespace subsonic
