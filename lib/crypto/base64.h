#pragma once

#include <optional>
#include <string>
#include <string_view>

// The engine's one Base64 coder (RFC 4648 alphabet).

// Standard Base64 ("=" padding, no line breaks); "" for no bytes. Any size.
std::string Base64Encode(std::string_view bytes);

// Lenient decoding in the manner of RFC 2045: the text is trimmed, characters
// outside the alphabet (line breaks, spaces) are skipped, padding is optional
// and decoding stops at the first "=" (so extra padding does no harm); a last
// character that cannot make a whole byte is dropped. Text with no Base64
// before its first "=" decodes to no bytes. Nothing when all there is to
// decode is one character, from which not one byte can come.
std::optional<std::string> Base64Decode(std::string_view text);

// Lenient decoding (as Base64Decode) of a text that arrives in pieces. Feed
// appends the bytes decoded so far to `out`; Finish adds the last one or two
// and is false when the whole text was a single Base64 character.
class Base64StreamDecoder {
public:
    void Feed(std::string_view text, std::string& out);
    bool Finish(std::string& out);

private:
    void FeedSymbol(char c, std::string& out);

    unsigned buffer_ = 0;
    int held_ = 0;
    bool stopped_ = false;  // an "=" was seen: the rest is not decoded
    bool anyOutput_ = false;
};
