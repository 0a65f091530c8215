/*
 * Hashes bytes with OpenSSL, in one call for data in memory or piece by piece for files and
 * streams, and writes the results as hexadecimal text. An OpenSSL failure comes out as an empty
 * string, which the digest comparison refuses to match with anything. Both stream types share one
 * life cycle: the constructor prepares a context and sets its ok flag, Update feeds it while the
 * flag holds, and Hex finishes the digest and clears the flag. After a failure or after Hex,
 * Update does nothing and Hex returns an empty string.
 */
#include "lib/crypto/digest.h"

#include "common/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cerrno>
#include <limits>
#include <memory>

namespace {

constexpr size_t kDigestHexLength = 64;

// Raw digest bytes, cut to the length the algorithm reports; empty on failure, which BytesToHex
// then passes on as empty text.
std::string Digest(const EVP_MD* algorithm, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string BytesToHex(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Through unsigned char, since a plain char may be negative and would index before kHex.
        // Byte 0xAB gives kHex[10] and kHex[11], "ab".
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

std::optional<std::string> HexToBytes(std::string_view text) {
    // The even length also keeps text[i + 1] inside the text in the loop.
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "4f" gives high 4 and low 15: 64 | 15 = 79, one byte.
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

bool HexDigestEquals(std::string_view a, std::string_view b) {
    const std::string left = ToLowerAscii(TrimView(a));
    const std::string right = ToLowerAscii(TrimView(b));
    // Both lengths must be 64 before the loop indexes them; this also makes two empty texts, the
    // mark of failed digests, unequal.
    if (left.size() != kDigestHexLength || right.size() != kDigestHexLength) return false;
    unsigned difference = 0;
    for (size_t i = 0; i < kDigestHexLength; ++i)
        difference |= static_cast<unsigned char>(left[i]) ^ static_cast<unsigned char>(right[i]);
    return difference == 0;
}

// Trimming and lower-casing touch only the hex digests, so case and outer spaces in the secrets
// themselves still count.
bool SecretsEqual(std::string_view a, std::string_view b) { return HexDigestEquals(Sha256Hex(a), Sha256Hex(b)); }

std::string Sha256Bytes(std::string_view bytes) { return Digest(EVP_sha256(), bytes); }
std::string Sha256Hex(std::string_view bytes) { return BytesToHex(Digest(EVP_sha256(), bytes)); }
std::string Md5Hex(std::string_view bytes) { return BytesToHex(Digest(EVP_md5(), bytes)); }

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    // HMAC uses a key longer than the hash block as its digest; doing that here
    // keeps any key length within OpenSSL's int parameter with the same result.
    std::string hashedKey;
    if (key.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        hashedKey = Sha256Bytes(key);
        // The view now points into hashedKey, which is declared outside this block so that it
        // outlives the HMAC call.
        key = hashedKey;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
        return {};
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string FileSha256Hex(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // When the context cannot be made or set up, the loop is skipped but the descriptor is still
    // closed below.
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal interrupted the read before it delivered anything: try again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Zero is the end of the file and leaves ok true; a negative count is a read error,
            // and clearing ok keeps the digest of a partial file from being returned.
            ok = count == 0;
            break;
        }
        ok = EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(count)) == 1;
    }
    ::close(descriptor);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

struct Sha256Stream::Context {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> digest{EVP_MD_CTX_new()};
    bool ok = false;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    context_->ok = context_->digest && EVP_DigestInit_ex(context_->digest.get(), EVP_sha256(), nullptr) == 1;
}

// Defaulted here, not in the header, because deleting Context needs its full definition.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view bytes) {
    if (context_->ok && !bytes.empty())
        context_->ok = EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256Stream::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context_->ok || EVP_DigestFinal_ex(context_->digest.get(), digest, &length) != 1) return {};
    context_->ok = false;
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

namespace {

struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

struct HmacSha256Stream::Context {
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> mac;
    bool ok = false;
};

// The ok flag starts false, so either early return leaves a stream whose Hex gives empty text.
HmacSha256Stream::HmacSha256Stream(std::string_view key) : context_(std::make_unique<Context>()) {
    EVP_MAC* algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!algorithm) return;
    context_->mac.reset(EVP_MAC_CTX_new(algorithm));
    // The MAC context holds its own reference to the algorithm, so the fetched one is released
    // here.
    EVP_MAC_free(algorithm);
    if (!context_->mac) return;
    // A writable array because the parameter constructor takes a char*; length 0 makes it measure
    // the text itself.
    char digestName[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    context_->ok = EVP_MAC_init(context_->mac.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                                parameters) == 1;
}

HmacSha256Stream::~HmacSha256Stream() = default;
// The source is left without a context: after a move it may only be destroyed, since Update and
// Hex dereference it.
HmacSha256Stream::HmacSha256Stream(HmacSha256Stream&&) noexcept = default;

void HmacSha256Stream::Update(std::string_view bytes) {
    if (context_->ok && !bytes.empty())
        context_->ok =
            EVP_MAC_update(context_->mac.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

std::string HmacSha256Stream::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!context_->ok || EVP_MAC_final(context_->mac.get(), digest, &length, sizeof digest) != 1) return {};
    context_->ok = false;
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}
