/*
 * Writes and reads song ids. IsPlainKey settles which form SongId writes and is applied again when
 * ParseSongId reads a readable id, so a key that needs hexadecimal is refused in the readable
 * form.
 */
#include "subsonic/song_ids.h"

#include "lib/crypto/digest.h"

#include <algorithm>

namespace subsonic {

namespace {

constexpr size_t kLongestPlainKey = 120;

bool IsPlainKey(std::string_view key) {
    if (key.empty() || key.size() > kLongestPlainKey) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

// These digits have to agree with the numeric values of collection::Source, because SongId writes
// the digit by casting the enum. A source added there without a case here gets ids that do not
// parse.
std::optional<collection::Source> SourceOfDigit(char digit) {
    switch (digit) {
        case '0': return collection::Source::Catalog;
        case '1': return collection::Source::Local;
        case '2': return collection::Source::Offline;
        default: return std::nullopt;
    }
}

}  // namespace

std::string SongId(collection::Source source, std::string_view key) {
    const char digit = static_cast<char>('0' + static_cast<int>(source));
    if (IsPlainKey(key)) return std::string("tr") + digit + '-' + std::string(key);
    return std::string("tx") + digit + '-' + BytesToHex(key);
}

std::optional<TrackRef> ParseSongId(std::string_view id) {
    // The key starts at index 4, so "tr0-abc" gives "abc". The minimum of five characters asks for
    // some key text: "tx0-", which SongId writes for an empty key, is not a song id.
    if (id.size() < 5 || id[0] != 't' || id[3] != '-' || (id[1] != 'r' && id[1] != 'x')) return std::nullopt;
    const auto source = SourceOfDigit(id[2]);
    if (!source) return std::nullopt;
    const std::string_view rest = id.substr(4);
    if (id[1] == 'r') {
        if (!IsPlainKey(rest)) return std::nullopt;
        return TrackRef{*source, std::string(rest)};
    }
    auto key = HexToBytes(rest);
    if (!key) return std::nullopt;
    return TrackRef{*source, std::move(*key)};
}

bool IsSongId(std::string_view id) { return ParseSongId(id).has_value(); }

std::optional<collection::Source> SourceNamed(std::string_view name) {
    for (const auto source : {collection::Source::Catalog, collection::Source::Local, collection::Source::Offline})
        if (name == collection::SourceName(source)) return source;
    return std::nullopt;
}

}  // namespace subsonic
