#pragma once

#include <string>
#include <string_view>

// Domain-free text helpers. "White space" here is what a trim removes: every
// byte up to and including the space character (control characters too).
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);

// Letter-case changes touch only the ASCII letters; other bytes stay as they are.
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
void LowerAsciiInPlace(std::string& text);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
