#include "lib/crypto/base64.h"

#include "common/text.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace {

// Whole groups of three bytes per OpenSSL call, so no size passed to it can
// overflow its int parameters however large the data is.
constexpr size_t kEncodeChunkBytes = 3u << 20;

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

size_t EncodedLength(size_t bytes) { return bytes / 3 * 4 + (bytes % 3 ? 4 : 0); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out(EncodedLength(bytes.size()) + 1, '\0');  // EVP_EncodeBlock adds a NUL
    size_t written = 0;
    for (size_t offset = 0; offset < bytes.size(); offset += kEncodeChunkBytes) {
        const std::string_view chunk = bytes.substr(offset, kEncodeChunkBytes);
        const int count = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                          reinterpret_cast<const unsigned char*>(chunk.data()),
                                          static_cast<int>(chunk.size()));
        if (count < 0) return {};
        written += static_cast<size_t>(count);
    }
    out.resize(written);
    return out;
}

namespace {

// One table per place in a group of four characters: a character's six bits
// at their place in the group's 24 bits, or a bit above them for a character
// outside the alphabet (padding included). A group then decodes with four
// look-ups, and one test finds any character that needs the careful way.
constexpr uint32_t kOutsideAlphabet = 1u << 24;

struct GroupTables {
    uint32_t at[4][256];
};

constexpr GroupTables MakeGroupTables() {
    GroupTables tables{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c) {
            const int value = kDecode[c];
            tables.at[place][c] = value < 0 ? kOutsideAlphabet : static_cast<uint32_t>(value) << (18 - 6 * place);
        }
    return tables;
}
constexpr GroupTables kGroups = MakeGroupTables();

// Decodes whole groups from the start of `text` up to the first that holds a
// character outside the alphabet; the count of characters used.
size_t DecodeCleanGroups(std::string_view text, std::string& out) {
    const size_t groups = text.size() / 4;
    const size_t start = out.size();
    out.resize(start + groups * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* target = reinterpret_cast<unsigned char*>(out.data() + start);
    size_t done = 0;
    for (; done < groups; ++done, in += 4, target += 3) {
        const uint32_t bits = kGroups.at[0][in[0]] | kGroups.at[1][in[1]] | kGroups.at[2][in[2]] | kGroups.at[3][in[3]];
        if (bits & kOutsideAlphabet) break;
        target[0] = static_cast<unsigned char>(bits >> 16);
        target[1] = static_cast<unsigned char>(bits >> 8);
        target[2] = static_cast<unsigned char>(bits);
    }
    out.resize(start + done * 3);
    return done * 4;
}

}  // namespace

void Base64StreamDecoder::Feed(std::string_view text, std::string& out) {
    const size_t before = out.size();
    while (!text.empty() && !stopped_) {
        // Between groups, a clean run (the usual case: no line breaks) takes the fast way.
        if (held_ == 0) {
            const size_t used = DecodeCleanGroups(text, out);
            if (used > 0) {
                text.remove_prefix(used);
                continue;
            }
        }
        // One character the slow way: a character to skip, padding, a short tail,
        // or the rest of a group that an earlier piece began (then the fast way again).
        FeedSymbol(text.front(), out);
        text.remove_prefix(1);
    }
    if (out.size() > before) anyOutput_ = true;
}

void Base64StreamDecoder::FeedSymbol(char c, std::string& out) {
    const int value = kDecode[static_cast<unsigned char>(c)];
    if (value == kSkip) return;
    if (value == kPad) {
        stopped_ = true;
        return;
    }
    buffer_ = (buffer_ << 6) | static_cast<unsigned>(value);
    if (++held_ < 4) return;
    out.push_back(static_cast<char>(buffer_ >> 16));
    out.push_back(static_cast<char>(buffer_ >> 8));
    out.push_back(static_cast<char>(buffer_));
    buffer_ = 0;
    held_ = 0;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    Base64StreamDecoder decoder;
    std::string out;
    const std::string_view symbols = TrimView(text);
    out.reserve(symbols.size() / 4 * 3 + 3);
    decoder.Feed(symbols, out);
    if (!decoder.Finish(out)) return std::nullopt;
    return out;
}

bool Base64StreamDecoder::Finish(std::string& out) {
    if (held_ == 2) out.push_back(static_cast<char>(buffer_ >> 4));
    if (held_ == 3) {
        out.push_back(static_cast<char>(buffer_ >> 10));
        out.push_back(static_cast<char>(buffer_ >> 2));
    }
    const bool lone = !anyOutput_ && held_ == 1;
    buffer_ = 0;
    held_ = 0;
    return !lone;
}
