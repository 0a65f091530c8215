#include "lib/crypto/base64.h"

#include "common/text.h"

#include <openssl/evp.h>

#include <array>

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

// The longest start of `text` made of alphabet characters only, in whole groups of four.
size_t CleanGroups(std::string_view text) {
    size_t clean = 0;
    while (clean < text.size() && kDecode[static_cast<unsigned char>(text[clean])] >= 0) ++clean;
    return clean / 4 * 4;
}

// Decodes whole groups without padding at OpenSSL's speed.
void DecodeCleanGroups(std::string_view groups, std::string& out) {
    for (size_t offset = 0; offset < groups.size(); offset += kEncodeChunkBytes / 3 * 4) {
        const std::string_view piece = groups.substr(offset, kEncodeChunkBytes / 3 * 4);
        const size_t start = out.size();
        out.resize(start + piece.size() / 4 * 3);
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                        reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
    }
}

}  // namespace

void Base64StreamDecoder::Feed(std::string_view text, std::string& out) {
    const size_t before = out.size();
    while (!text.empty() && !stopped_) {
        // Between groups, a clean run (the usual case: no line breaks) takes the fast way.
        if (held_ == 0) {
            const size_t clean = CleanGroups(text);
            if (clean > 0) {
                DecodeCleanGroups(text.substr(0, clean), out);
                text.remove_prefix(clean);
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
