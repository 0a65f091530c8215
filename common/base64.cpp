/*
 * Decodes Base64 in two passes: the first keeps only alphabet characters and "=" and pads to a
 * multiple of four, the second turns each group of four into up to three bytes. Empty input gives
 * an empty string, not nullopt.
 */
#include "common/base64.h"

#include <array>

namespace {

// Both markers are negative, so they cannot collide with the symbol values 0 to 63.
constexpr int kPad = -2;
constexpr int kSkip = -1;

constexpr std::array<int, 256> MakeDecodeTable() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = kSkip;
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table['='] = kPad;
    return table;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::optional<std::string> Base64DecodeLenient(std::string_view text) {
    std::string symbols;
    symbols.reserve(text.size() + 3);
    for (const char c : text)
        if (kDecode[static_cast<unsigned char>(c)] != kSkip) symbols.push_back(c);
    while (symbols.size() % 4 != 0) symbols.push_back('=');

    std::string out;
    out.reserve(symbols.size() / 4 * 3);
    for (size_t i = 0; i < symbols.size(); i += 4) {
        int values[4];
        for (int k = 0; k < 4; ++k) values[k] = kDecode[static_cast<unsigned char>(symbols[i + k])];
        const bool last = i + 4 == symbols.size();
        // Padding may only end the text: "xx==" or "xxx=".
        if (values[0] == kPad || values[1] == kPad) return std::nullopt;
        if (values[2] == kPad && values[3] != kPad) return std::nullopt;
        if ((values[2] == kPad || values[3] == kPad) && !last) return std::nullopt;
        // "TWFu" has the values 19, 22, 5 and 46: 76 | 1 is 77, then 96 | 1 is 97, then 64 | 46 is
        // 110, which spells "Man".
        out.push_back(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
        if (values[2] == kPad) break;
        out.push_back(static_cast<char>(((values[1] & 15) << 4) | (values[2] >> 2)));
        if (values[3] == kPad) break;
        out.push_back(static_cast<char>(((values[2] & 3) << 6) | values[3]));
    }
    return out;
}
