#pragma once

#include <span>
#include <string_view>

// Content codings the engine can answer with, and the choice among them from a
// request's Accept-Encoding header (RFC 9110, section 12.5.3).
enum class ContentCoding { Identity, Gzip, Brotli };

// "identity", "gzip" or "br": the token of the Content-Encoding header.
std::string_view ContentCodingName(ContentCoding coding);

// The coding of `offered` (listed in the engine's order of preference) that the
// header rates highest, ties going to the earlier one; Identity when the header is
// absent, accepts none of them (q=0 refuses) or rates identity itself higher.
ContentCoding ChooseContentCoding(std::string_view acceptEncoding, std::span<const ContentCoding> offered);
