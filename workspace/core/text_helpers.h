#pragma once

#include <string>
#include <string_view>

// Small text helpers the workspace services share. (SHA-256 text is Sha256Hex
// in lib/crypto/digest.h.)

// "" for blank text, otherwise "********", or for a secret of 18 characters or
// more its first 5 and last 4 characters around "...". The text is trimmed
// first; characters are UTF-8 code points, never parts of one.
std::string MaskSecret(std::string_view secret);
std::string DigitsOnly(std::string_view text);
// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string UrlEncode(std::string_view text);
// Escapes & < > " and ' for XML text and attributes; existing entities are escaped again.
std::string XmlEscape(std::string_view text);
// A phone number in international form, Kenyan local forms (07.., 01.., 7..,
// 254..) becoming +254...; "" when the text holds no digits.
std::string NormalizePhone(std::string_view text);
