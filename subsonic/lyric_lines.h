#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The player's lyrics of a track (one text) as the lines the apps show. A text in the LRC
// form ("[01:02.50]words", several time tags on a line allowed) gives timed lines in time
// order, its tag lines ("[ar:...]") left out; any other text gives its lines as they are.
namespace subsonic {

struct LyricLine {
    std::optional<int64_t> startMs;
    std::string text;
};

struct Lyrics {
    bool synced = false;
    std::vector<LyricLine> lines;
};

Lyrics ReadLyricLines(std::string_view text);

}  // namespace subsonic
