#pragma once

#include <optional>
#include <string>
#include <string_view>

// Lenient Base64 (RFC 4648 alphabet) decoding: characters outside the alphabet
// are skipped, and the rest is padded with "=" to a multiple of four. Nothing
// when what remains is not valid Base64 (for example a lone final character).
std::optional<std::string> Base64DecodeLenient(std::string_view text);
