#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Digests as lower-case hexadecimal text (OpenSSL).
std::string Sha256Hex(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);
// HMAC-SHA-256 of `message` under `key`.
std::string HmacSha256Hex(std::string_view key, std::string_view message);
// The SHA-256 of a file's whole content, read in pieces; "" when it is missing
// or cannot be read.
std::string FileSha256Hex(const std::string& path);

// SHA-256 and HMAC-SHA-256 of data that arrives in pieces, for files too
// large to hold in memory. Hex() ends the computation.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Update(std::string_view bytes);
    std::string Hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

class HmacSha256Stream {
public:
    explicit HmacSha256Stream(std::string_view key);
    ~HmacSha256Stream();
    HmacSha256Stream(const HmacSha256Stream&) = delete;
    HmacSha256Stream& operator=(const HmacSha256Stream&) = delete;
    HmacSha256Stream(HmacSha256Stream&&) noexcept;
    void Update(std::string_view bytes);
    std::string Hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The raw 32-byte SHA-256 digest.
std::string Sha256Bytes(std::string_view bytes);

std::string BytesToHex(std::string_view bytes);
// Pairs of hexadecimal digits (either case) to bytes; nothing for an empty text,
// an odd length or any other character.
std::optional<std::string> HexToBytes(std::string_view text);
// True when both texts, trimmed and lower-cased, are the same 64-character digest.
// Compares every character whatever the outcome, so the time taken says nothing
// about where two digests differ.
bool HexDigestEquals(std::string_view a, std::string_view b);
// True when two secrets of any length are the same, compared through their
// SHA-256 digests so that the time taken says nothing about either.
bool SecretsEqual(std::string_view a, std::string_view b);
