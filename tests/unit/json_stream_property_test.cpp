// The streaming rewriter and array walker against a plain parse and write of
// the same text, for random documents cut into pieces of every size.
#include "lib/json/json_reader.h"
#include "lib/json/json_stream_rewriter.h"
#include "lib/json/json_writer.h"
#include "music/music_db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Comes from the same class whose StripPrivateFields prepares the expected text, because both
// sides must drop the same names for the comparison to hold.
const std::vector<std::string> kDropped(TMusicDB::kPrivateTrackMembers.begin(), TMusicDB::kPrivateTrackMembers.end());
// The walker reports values in this order, and ExpectedWalk reads them in the same order after
// stripping. A watched name that is also dropped must therefore come back as if it were missing.
const std::vector<std::string> kWatched = {"title", "id", "email"};

// Picks the UTF-8 length from the size of the code point: 0x6771 falls in the third branch and
// becomes E6 9D B1. Surrogates and values above 0x10FFFF are not checked for, so callers must keep
// them out.
void AppendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Random JSON texts with long strings of 1- to 4-byte characters, escapes,
// numbers of every form, deep nesting, large arrays, repeated member names and
// the members the rewriter drops.
class DocumentMaker {
public:
    // `largeArrays`: now and then an array of hundreds of elements.
    DocumentMaker(uint32_t seed, bool largeArrays) : random_(seed), largeArrays_(largeArrays) {}

    // `stringScale` is the largest number of characters or escapes in a string value. Without
    // `rootArray` the root may be of any kind, a bare scalar included.
    std::string Document(size_t stringScale, bool rootArray) {
        std::string out;
        Space(out);
        if (rootArray) Array(out, 0, stringScale);
        else Value(out, 0, stringScale);
        Space(out);
        return out;
    }

    // `n` must not be zero, because it is the divisor. Tests draw their own sizes here too, so
    // these choices follow from the same seed as the document.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

private:
    void Space(std::string& out) {
        // Three of the seven entries are empty, so tokens often touch each other.
        static const char* kSpaces[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
        out += kSpaces[Below(7)];
    }

    void Character(std::string& out, uint32_t width) {
        switch (width) {
            case 1: out.push_back(static_cast<char>('a' + Below(26))); return;
            case 2: AppendUtf8(out, 0x80 + Below(0x800 - 0x80)); return;
            case 3: {
                uint32_t codePoint = 0x800 + Below(0x10000 - 0x800);
                // Surrogate code points have no valid UTF-8 form. Writing one would turn a
                // document meant to be valid into one the parser refuses.
                if (codePoint >= 0xD800 && codePoint < 0xE000) codePoint = 0x6771;  // "東"
                AppendUtf8(out, codePoint);
                return;
            }
            default: AppendUtf8(out, 0x10000 + Below(0x110000 - 0x10000)); return;
        }
    }

    void Escape(std::string& out) {
        static const char* kEscapes[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t",
                                         "\\u0000", "\\u001f", "\\u00e9", "\\u6771", "\\ud83c\\udfb5", "\\uFFFD"};
        out += kEscapes[Below(14)];
    }

    void String(std::string& out, size_t scale) {
        out.push_back('"');
        // Counts characters or escapes, not bytes: one step can add from 1 to 12 bytes. The +1
        // lets a string reach the full scale.
        const size_t length = scale == 0 ? 0 : Below(static_cast<uint32_t>(scale) + 1);
        // Mostly runs of one width, as real titles and lyrics are.
        uint32_t width = 1 + Below(4);
        for (size_t i = 0; i < length; ++i) {
            // A run lasts 16 characters on average before the width is drawn again, and the new
            // draw may give the same width.
            if (Below(16) == 0) width = 1 + Below(4);
            if (Below(40) == 0) Escape(out);
            else Character(out, width);
        }
        out.push_back('"');
    }

    void Number(std::string& out) {
        // Includes values at the edges of the number types: 18446744073709551615 is the largest
        // uint64_t, the next entry is one more and no longer fits, and 5e-324 is the smallest
        // positive double.
        static const char* kNumbers[] = {"0", "-0", "7", "-12", "1.50", "0.85", "3e2", "-2.5E-3", "1e21", "1e-7",
                                         "9.999999e-8", "123456789012345678", "18446744073709551615",
                                         "18446744073709551616", "-9223372036854775808", "1.7976931348623157e308",
                                         "5e-324", "0.1", "100000000000000000000000", "1.2345678901234567890123"};
        if (Below(3) == 0) {
            // The generator yields 32 unsigned bits. Subtracting in 64 bits gives values from
            // -2147483647 to 2147483648 without wrapping round.
            out += std::to_string(static_cast<int64_t>(random_()) - static_cast<int64_t>(UINT32_MAX / 2));
            if (Below(2)) out += "." + std::to_string(Below(100000));
            // Exponents run from -40 to 39.
            if (Below(3) == 0) out += "e" + std::to_string(static_cast<int>(Below(80)) - 40);
        } else {
            out += kNumbers[Below(20)];
        }
    }

    void Key(std::string& out, size_t scale) {
        static const char* kKeys[] = {"\"id\"", "\"title\"", "\"email\"", "\"phone\"", "\"artist_email\"",
                                      "\"a\"", "\"\\u0061\"", "\"東京\"", "\"\"", "\"x\""};
        if (Below(4) == 0) String(out, scale / 8 + 2);
        else out += kKeys[Below(10)];
    }

    void Array(std::string& out, int depth, size_t scale) {
        out.push_back('[');
        // Seven arrays in eight have 0 to 5 elements; the others have 200 to 799, or 10 to 29
        // without `largeArrays`. No count falls on the border of 6 that the loop tests, and the
        // depth + 7 passed for long arrays is what makes Value choose scalars.
        const uint32_t count = Below(8) != 0 ? Below(6) : largeArrays_ ? 200 + Below(600) : 10 + Below(20);
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) out.push_back(',');
            Space(out);
            // Elements of a long array are scalars, so that documents stay small.
            if (count > 6) Value(out, depth + 7, 3);
            else Value(out, depth + 1, scale);
            Space(out);
        }
        out.push_back(']');
    }

    void Object(std::string& out, int depth, size_t scale) {
        out.push_back('{');
        const uint32_t count = Below(7);
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) out.push_back(',');
            Space(out);
            Key(out, scale);
            Space(out);
            out.push_back(':');
            Space(out);
            Value(out, depth + 1, scale);
        }
        out.push_back('}');
    }

    void Value(std::string& out, int depth, size_t scale) {
        // Now and then one branch runs deep.
        if (depth < 40 && Below(30) == 0) {
            // Wraps the next value in a single-member object or single-element array. The depth
            // limit of 40 on this branch keeps the recursion bounded.
            const bool object = Below(2);
            out += object ? "{\"d\":" : "[";
            Value(out, depth + 1, scale);
            out += object ? "}" : "]";
            return;
        }
        // Beyond depth 6 just kinds 0 to 4 can be drawn, which are scalars, so ordinary nesting
        // ends there. Above that, strings and objects each hold two of the eight chances.
        const uint32_t kind = depth > 6 ? Below(5) : Below(8);
        switch (kind) {
            case 0: out += "null"; return;
            case 1: out += Below(2) ? "true" : "false"; return;
            case 2: Number(out); return;
            case 3:
            case 4: String(out, scale); return;
            case 5: Array(out, depth, scale); return;
            default: Object(out, depth, scale); return;
        }
    }

    // std::mt19937 gives the same sequence for the same seed, so the seed named in a failure is
    // enough to build the document again.
    std::mt19937 random_;
    bool largeArrays_;
};

// What a plain parse and write makes of the text, with the private members
// removed where the rewriter removes them; nothing when it is not JSON.
std::optional<std::string> Expected(const std::string& text, bool dropping) {
    auto value = ParseJson(text);
    if (!value) return std::nullopt;
    // Strips the parsed value before it is written, so the expected text owes nothing to the
    // streaming code under test.
    if (dropping) TMusicDB::StripPrivateFields(*value);
    return JsonText(*value);
}

// The two lists run in parallel: values[i] holds the watched values of elements[i].
struct Walked {
    std::vector<std::string> elements;
    std::vector<std::vector<std::string>> values;
    bool operator==(const Walked&) const = default;
};

std::optional<Walked> ExpectedWalk(const std::string& text) {
    auto value = ParseJson(text);
    // Valid JSON whose root is not an array also gives nothing, so the walker must refuse it just
    // as it refuses broken text.
    if (!value || !value->is_array()) return std::nullopt;
    TMusicDB::StripPrivateFields(*value);
    Walked walked;
    for (const auto& element : value->get_array()) {
        // Elements that are not objects are passed over without failing: [1,{"id":"a"}] yields one
        // entry.
        if (!element.is_object()) continue;
        walked.elements.push_back(JsonText(element));
        std::vector<std::string> values;
        // A member that is missing or not a string adds GetString's fallback instead of being left
        // out, so each list is as long as kWatched.
        for (const auto& name : kWatched) values.push_back(GetString(element.get_object(), name));
        walked.values.push_back(values);
    }
    return walked;
}

// Runs the rewriter over the text cut into pieces of `piece` bytes; the answer
// follows a prefix that must survive both success and failure.
std::optional<std::string> Rewritten(const std::string& text, size_t piece, bool dropping) {
    // Stands for output already written by a caller. After a failure, `out` must shrink back to
    // exactly this text.
    const std::string prefix = "{\"before\":";
    std::string out = prefix;
    bool ok = true;
    {
        // The enclosing block ends the rewriter's life before `out` is checked, so anything its
        // destructor does to the output counts as well.
        JsonStreamRewriter rewriter(out, dropping ? kDropped : std::vector<std::string>());
        // Stops at the first refused piece. substr shortens the last piece to what is left, and an
        // empty text goes straight to Finish. `piece` must not be zero, or the loop would not
        // advance.
        for (size_t at = 0; ok && at < text.size(); at += piece) ok = rewriter.Write(std::string_view(text).substr(at, piece));
        ok = ok && rewriter.Finish();
    }
    // This message and the one below are not valid JSON, so they cannot equal an expected text;
    // the comparison fails and shows what went wrong.
    if (out.compare(0, prefix.size(), prefix) != 0) return "prefix damaged";
    if (!ok) return out.size() == prefix.size() ? std::nullopt : std::optional<std::string>("failed output kept");
    return out.substr(prefix.size());
}

std::optional<Walked> Walk(const std::string& text, size_t piece) {
    Walked walked;
    // A string_view does not own its bytes, so the element is copied into `walked` during the
    // call.
    JsonArrayWalker walker(kWatched, kDropped, [&](std::string_view element, const std::vector<std::string>& values) {
        walked.elements.emplace_back(element);
        walked.values.push_back(values);
    });
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += piece) ok = walker.Write(std::string_view(text).substr(at, piece));
    // Elements collected before a failure are discarded, because a broken text is expected to give
    // nothing at all.
    if (!(ok && walker.Finish())) return std::nullopt;
    return walked;
}

// Pieces of every size from one byte to beyond the text.
std::vector<size_t> EveryPieceSize(size_t textSize) {
    std::vector<size_t> sizes;
    // The last size is one more than the text, so "[1]" is fed in pieces of 1, 2, 3 and 4 bytes.
    // Each size feeds the whole text again, so the work grows with the square of its length.
    for (size_t piece = 1; piece <= textSize + 1; ++piece) sizes.push_back(piece);
    return sizes;
}

// Pieces around the engine's 64 KiB reads, plus a few odd sizes.
std::vector<size_t> LargePieceSizes(size_t textSize) {
    // Needs a text of at least two bytes, since textSize - 1 would otherwise give a piece size of
    // zero.
    std::vector<size_t> sizes = {1, 2, 3, 5, 4093, 65533, 65534, 65535, 65536, 65537, textSize - 1, textSize, textSize + 1};
    return sizes;
}

void CheckAllCuts(const std::string& text, const std::vector<size_t>& pieces, bool walk) {
    for (const bool dropping : {false, true}) {
        // Computed once for each mode, since the right answer must not depend on the cutting.
        const auto expected = Expected(text, dropping);
        for (const size_t piece : pieces) {
            // A mismatch returns from this helper alone; the calling test carries on with its next
            // document.
            ASSERT_EQ(Rewritten(text, piece, dropping), expected)
                << "piece " << piece << ", dropping " << dropping << ", text of " << text.size() << " bytes";
        }
    }
    if (!walk) return;
    const auto expected = ExpectedWalk(text);
    for (const size_t piece : pieces) ASSERT_EQ(Walk(text, piece), expected) << "walker, piece " << piece;
}

TEST(JsonStreamProperty, SmallDocumentsInEveryPieceSize) {
    // The string scale grows with the seed, from 24 to 116. Even seeds force an array at the root,
    // so the walker has elements to report.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        DocumentMaker maker(seed, false);
        // Small enough that every piece size stays cheap under the sanitizers.
        std::string text;
        // Draws again from the same maker until the text fits, so the result still depends on the
        // seed alone.
        do text = maker.Document(20 + seed * 4, seed % 2 == 0);
        while (text.size() > 1200);
        SCOPED_TRACE("seed " + std::to_string(seed));
        CheckAllCuts(text, EveryPieceSize(text.size()), true);
    }
}

TEST(JsonStreamProperty, LargeDocumentsAcrossTheEnginesReadSize) {
    for (uint32_t seed = 100; seed < 106; ++seed) {
        DocumentMaker maker(seed, true);
        // Starts empty so that the loop below runs at least once. It redraws until the size is
        // between 70 and 200 KiB, which is more than one 64 KiB read.
        std::string text;
        while (text.size() < 70 * 1024 || text.size() > 200 * 1024) text = maker.Document(12000, seed % 2 == 0);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<size_t> pieces = LargePieceSizes(text.size());
        // Adds six sizes from 1 byte to the whole text, drawn from the same generator.
        for (int extra = 0; extra < 6; ++extra) pieces.push_back(1 + maker.Below(static_cast<uint32_t>(text.size())));
        CheckAllCuts(text, pieces, true);
    }
}

TEST(JsonStreamProperty, OneLongStringCutInsideEveryCharacter) {
    // 65,518 ASCII letters and then three-byte characters: the engine's 64 KiB
    // read ends inside a character; four-byte ones are cut at every offset too.
    for (const char* character : {"東", "é", "🎵"}) {
        // The opening [{"title":" takes 11 bytes, so the letters end at byte 65,529 and 7 bytes
        // remain before 65,536. That is two three-byte characters and one byte of a third;
        // two-byte and four-byte characters are split there as well.
        std::string text = "[{\"title\":\"" + std::string(65518, 'a');
        for (int i = 0; i < 3000; ++i) text += character;
        text += "\"}]";
        // The last four sizes leave remainders 0 to 3 when divided by four, so their cuts drift
        // differently through the characters.
        std::vector<size_t> pieces = {65536, 65535, 65537, 32768, 1000, 1001, 1002, 1003};
        CheckAllCuts(text, pieces, true);
    }
}

TEST(JsonStreamProperty, TooDeepTextFailsInEveryPieceSize) {
    // The deepest accepted nesting and one level more, so an error of one in either engine's limit
    // shows up.
    for (const size_t depth : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        CheckAllCuts(text, {1, 7, 64, text.size()}, false);
    }
}

// Damages a document the way broken stored text or a hostile client would.
std::string Mutate(std::string text, DocumentMaker& maker) {
    // A list of characters, not a string literal, so sizeof gives the number of entries: the zero
    // byte counts and no terminator is added.
    static const char kBytes[] = {'"', '\\', '{', '}', '[', ']', ',', ':', 'u', '0', 'e', '-', '.', ' ',
                                  '\x00', '\x0b', '\x7f', '\x80', '\xbf', '\xc0', '\xc3', '\xe6', '\xed', '\xf0', '\xf4', '\xff'};
    const uint32_t edits = 1 + maker.Below(4);
    // Stops once the text is empty, because Below(0) would divide by zero. Edits build on each
    // other, so a later one may hit bytes an earlier one put in.
    for (uint32_t e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = maker.Below(static_cast<uint32_t>(text.size()));
        switch (maker.Below(5)) {
            case 0: text[at] = kBytes[maker.Below(sizeof kBytes)]; break;
            case 1: text.insert(at, 1, kBytes[maker.Below(sizeof kBytes)]); break;
            // erase stops at the end of the text, so fewer than the drawn 1 to 4 bytes may go.
            case 2: text.erase(at, 1 + maker.Below(4)); break;
            case 3: text[at] = static_cast<char>(text[at] ^ (1 << maker.Below(8))); break;
            // Cuts the text off at `at`; a position of zero leaves nothing, which is an input
            // worth testing too.
            default: text.resize(at); break;
        }
    }
    return text;
}

// A bounded random-mutation fuzz loop: damaged documents in random pieces must
// give exactly what a plain parse gives, or fail and leave the output alone.
TEST(JsonStreamProperty, FuzzedTextMatchesThePlainParse) {
    DocumentMaker maker(20261215, false);
    // Runs for about four seconds, but a slow build still completes at least 50 rounds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until || rounds < 50) {
        ++rounds;
        const std::string text = Mutate(maker.Document(30, maker.Below(2) == 0), maker);
        const bool dropping = maker.Below(2);
        // Gives 1 to size + 2. The added 2 also keeps the argument of Below above zero when the
        // damage has emptied the text.
        const size_t piece = 1 + maker.Below(static_cast<uint32_t>(text.size() + 2));
        // The message prints the text itself, since the number of rounds depends on timing.
        ASSERT_EQ(Rewritten(text, piece, dropping), Expected(text, dropping)) << "piece " << piece << ": " << text;
        ASSERT_EQ(Walk(text, piece), ExpectedWalk(text)) << "walker, piece " << piece << ": " << text;
    }
}

}  // namespace
