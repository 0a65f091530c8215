#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks); "" for no bytes.
std::string Base64Encode(std::string_view bytes);

// Lenient decoding in the manner of RFC 2045: the text is trimmed, characters
// outside the alphabet (line breaks, spaces) are skipped, padding is optional
// and decoding stops at the first "=". Blank text decodes to no bytes; nothing
// when what remains cannot be Base64 (a lone final character).
std::optional<std::string> Base64Decode(std::string_view text);
