#pragma once

#include <string>
#include <string_view>

// Digests as lower-case hexadecimal text (OpenSSL).
std::string Sha256Hex(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);
std::string BytesToHex(std::string_view bytes);
