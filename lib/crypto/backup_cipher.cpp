#include "lib/crypto/backup_cipher.h"

// The one-shot and EVP interfaces cost more per call than a SHA-256 compression
// of these short inputs; the low-level context keeps the keystream and the key
// stretching close to the speed of hashing itself.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

void Update(SHA256_CTX& context, std::string_view bytes) { SHA256_Update(&context, bytes.data(), bytes.size()); }

// SHA-256 of key | nonce | counter when those make exactly 56 bytes: the two
// padded blocks are prepared once and only the counter changes, so each
// keystream block costs the two compressions and nothing more.
class FixedSizeKeystream {
public:
    static constexpr size_t kMessageBytes = 56;

    FixedSizeKeystream(std::string_view key, std::string_view nonce) {
        std::memcpy(blocks_, key.data(), key.size());
        std::memcpy(blocks_ + key.size(), nonce.data(), nonce.size());
        blocks_[kMessageBytes] = 0x80;
        const uint64_t bits = kMessageBytes * 8;
        for (int i = 0; i < 8; ++i) blocks_[sizeof blocks_ - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }

    // XORs the keystream block of `counter` into `data`, `count` bytes of it.
    void XorBlock(uint64_t counter, char* data, size_t count) {
        const uint64_t bigEndianCounter = __builtin_bswap64(counter);
        std::memcpy(blocks_ + 48, &bigEndianCounter, sizeof bigEndianCounter);
        SHA256_CTX context;
        SHA256_Init(&context);
        // Whole blocks with an empty buffer go straight to the compression function.
        SHA256_Update(&context, blocks_, sizeof blocks_);
        uint32_t keystream[8];
        for (int i = 0; i < 8; ++i) keystream[i] = __builtin_bswap32(context.h[i]);
        if (count == sizeof keystream) {
            uint64_t words[4];
            uint64_t stream[4];
            std::memcpy(words, data, sizeof words);
            std::memcpy(stream, keystream, sizeof stream);
            for (int i = 0; i < 4; ++i) words[i] ^= stream[i];
            std::memcpy(data, words, sizeof words);
            return;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(keystream);
        for (size_t j = 0; j < count; ++j) data[j] = static_cast<char>(data[j] ^ bytes[j]);
    }

private:
    unsigned char blocks_[2 * SHA256_CBLOCK] = {};
};

void GeneralBlock(std::string_view key, std::string_view nonce, uint64_t counter,
                  unsigned char out[SHA256_DIGEST_LENGTH]) {
    unsigned char counterBytes[8];
    for (int i = 0; i < 8; ++i) counterBytes[i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
    SHA256_CTX context;
    SHA256_Init(&context);
    Update(context, key);
    Update(context, nonce);
    SHA256_Update(&context, counterBytes, sizeof counterBytes);
    SHA256_Final(out, &context);
}


constexpr size_t kKeystreamBlockBytes = SHA256_DIGEST_LENGTH;
// Large data is split across a few threads: every block depends only on its
// counter, so the pieces are independent and the result is the same.
constexpr size_t kParallelFromBytes = 4u << 20;
constexpr unsigned kMostThreads = 4;

void XorRange(std::string_view key, std::string_view nonce, char* data, size_t size, uint64_t firstCounter) {
    const bool fixedSize = key.size() + nonce.size() + 8 == FixedSizeKeystream::kMessageBytes;
    FixedSizeKeystream fixed(fixedSize ? key : std::string_view(), fixedSize ? nonce : std::string_view());
    unsigned char block[kKeystreamBlockBytes];
    uint64_t counter = firstCounter;
    for (size_t offset = 0; offset < size; offset += kKeystreamBlockBytes, ++counter) {
        const size_t count = std::min(kKeystreamBlockBytes, size - offset);
        if (fixedSize) {
            fixed.XorBlock(counter, data + offset, count);
            continue;
        }
        GeneralBlock(key, nonce, counter, block);
        for (size_t j = 0; j < count; ++j) data[offset + j] = static_cast<char>(data[offset + j] ^ block[j]);
    }
}

}  // namespace

BackupKeys DeriveBackupKeys(std::string_view passphrase, std::string_view salt) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    SHA256_Init(&context);
    Update(context, kBackupEncryptionLabel);
    Update(context, passphrase);
    Update(context, salt);
    SHA256_Final(digest, &context);
    for (int round = 0; round < kBackupKeyRounds; ++round) {
        SHA256_Init(&context);
        SHA256_Update(&context, digest, sizeof digest);
        Update(context, passphrase);
        Update(context, salt);
        SHA256_Final(digest, &context);
    }
    BackupKeys keys;
    keys.encryptionKey.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    SHA256_Init(&context);
    Update(context, kBackupMacLabel);
    Update(context, keys.encryptionKey);
    Update(context, salt);
    SHA256_Final(digest, &context);
    keys.macKey.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    return keys;
}

std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data) {
    std::string out(data);
    KeystreamXorInPlace(key, nonce, out);
    return out;
}

void KeystreamXorInPlace(std::string_view key, std::string_view nonce, std::string& data) {
    KeystreamXorAt(key, nonce, data.data(), data.size(), 0);
}

void KeystreamXorAt(std::string_view key, std::string_view nonce, char* data, size_t size, uint64_t firstBlock) {
    const unsigned threads = size < kParallelFromBytes
                                 ? 1
                                 : std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    const size_t blocks = (size + kKeystreamBlockBytes - 1) / kKeystreamBlockBytes;
    const size_t blocksPerThread = (blocks + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (unsigned index = 1; index < threads; ++index) {
        const size_t begin = std::min(size, index * blocksPerThread * kKeystreamBlockBytes);
        const size_t end = std::min(size, begin + blocksPerThread * kKeystreamBlockBytes);
        workers.emplace_back(XorRange, key, nonce, data + begin, end - begin, firstBlock + index * blocksPerThread);
    }
    XorRange(key, nonce, data, std::min(size, blocksPerThread * kKeystreamBlockBytes), firstBlock);
    for (auto& worker : workers) worker.join();
}
