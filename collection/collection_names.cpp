/*
 * Brings names to one comparable form, makes ids from them and reads numbers out of tag text.
 * FoldName tidies first and then lowers letters; ArtistId and AlbumId hash what they are given, so
 * callers must pass folded names. A change to the folding, the hash or the separator gives the
 * same names other ids. The number readers answer 0 for text they cannot use.
 */
#include "collection/collection_names.h"

#include "common/text.h"

#include <charconv>
#include <cstdio>

namespace collection {

namespace {

// Appends the code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The small letter of a capital in the alphabets names mostly use.
uint32_t LowerCodePoint(uint32_t code) {
    if (code >= 'A' && code <= 'Z') return code + 32;
    // 0xD7 is the multiplication sign, which stands among the capitals but has no small letter.
    if (code >= 0xC0 && code <= 0xDE && code != 0xD7) return code + 32;  // Latin-1
    if (code >= 0x100 && code <= 0x137 && code % 2 == 0) return code + 1;  // Latin Extended-A, pairs
    if (code >= 0x139 && code <= 0x148 && code % 2 == 1) return code + 1;
    if (code >= 0x14A && code <= 0x177 && code % 2 == 0) return code + 1;
    // The small form of this one lies back in Latin-1, outside the pairs.
    if (code == 0x178) return 0xFF;
    if (code >= 0x179 && code <= 0x17E && code % 2 == 1) return code + 1;
    if (code >= 0x391 && code <= 0x3AB && code != 0x3A2) return code + 32;  // Greek
    if (code >= 0x410 && code <= 0x42F) return code + 32;                   // Cyrillic
    if (code >= 0x400 && code <= 0x40F) return code + 80;
    return code;
}

// Decodes the two- and three-byte sequences the letters above use; anything
// else is copied byte for byte.
std::string LowerLetters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(LowerCodePoint(byte)));
            ++i;
            continue;
        }
        if ((byte & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // "Ó" is C3 93: 3 << 6 | 0x13 gives 0xD3, which is lowered to 0xF3 and goes out as C3
            // B3.
            const uint32_t code = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            AppendUtf8(out, LowerCodePoint(code));
            i += 2;
            continue;
        }
        // Longer sequences and stray bytes pass through here one byte at a time, unchanged.
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace

std::string TidyName(std::string_view name) {
    std::string tidy;
    tidy.reserve(name.size());
    bool space = false;
    for (const char c : TrimView(name)) {
        // Control characters count as space too, 0x1F among them, which keeps it free as the
        // separator in AlbumId. The cast keeps UTF-8 bytes from comparing as negative numbers.
        if (static_cast<unsigned char>(c) <= ' ') {
            space = true;
            continue;
        }
        if (space) tidy.push_back(' ');
        space = false;
        tidy.push_back(c);
    }
    return tidy;
}

std::string FoldName(std::string_view name) { return LowerLetters(TidyName(name)); }

uint64_t StableHash(std::string_view bytes, uint64_t seed) {
    uint64_t hash = seed;
    for (const char c : bytes) {
        // Without the cast a byte above 0x7F would be sign-extended where char is signed, and hash
        // differently there.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

namespace {

std::string PrefixedHex(std::string_view prefix, uint64_t hash) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(prefix) + digits;
}

}  // namespace

std::string ArtistId(std::string_view foldedArtist) { return PrefixedHex("ar_", StableHash(foldedArtist)); }

std::string AlbumId(std::string_view foldedAlbumArtist, std::string_view foldedTitle) {
    std::string key(foldedAlbumArtist);
    key.push_back('\x1f');  // no name holds it, so "a b"+"c" never meets "a"+"b c"
    key.append(foldedTitle);
    return PrefixedHex("al_", StableHash(key));
}

int LeadingNumber(std::string_view text) {
    text = TrimView(text);
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // "0", "-3" and a number too large for int all give 0.
    return error == std::errc() && number > 0 ? number : 0;
}

int YearFrom(std::string_view text) {
    const int year = LeadingNumber(text);
    // "1999-05-01" stops at the dash and gives 1999, while "99" and "19990501" fall outside the
    // range and give 0.
    return year >= 1000 && year <= 9999 ? year : 0;
}

double SecondsFrom(std::string_view text) {
    text = TrimView(text);
    double total = 0;
    for (;;) {
        double part = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), part);
        if (error != std::errc() || part < 0) return 0;
        total += part;
        if (end == text.data() + text.size()) return total;
        if (*end != ':') return 0;
        // "1:02:03" goes 1, then 60 + 2 = 62, then 3720 + 3 = 3723. A colon with nothing after it
        // makes the next part fail, so the result is 0.
        total *= 60;
        text = text.substr(static_cast<size_t>(end - text.data()) + 1);
    }
}

}  // namespace collection
