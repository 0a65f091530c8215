#include "lib/crypto/backup_cipher.h"

// The one-shot and EVP interfaces cost more per call than a SHA-256 compression
// of these short inputs; the low-level context keeps the keystream and the key
// stretching close to the speed of hashing itself.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>

namespace {

void Update(SHA256_CTX& context, std::string_view bytes) { SHA256_Update(&context, bytes.data(), bytes.size()); }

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
    SHA256_CTX prefix;
    SHA256_Init(&prefix);
    Update(prefix, key);
    Update(prefix, nonce);
    unsigned char block[SHA256_DIGEST_LENGTH];
    unsigned char counter[8];
    uint64_t blockIndex = 0;
    for (size_t offset = 0; offset < out.size(); offset += sizeof block, ++blockIndex) {
        for (int i = 0; i < 8; ++i) counter[i] = static_cast<unsigned char>(blockIndex >> (56 - 8 * i));
        SHA256_CTX context = prefix;
        SHA256_Update(&context, counter, sizeof counter);
        SHA256_Final(block, &context);
        const size_t count = std::min(sizeof block, out.size() - offset);
        for (size_t j = 0; j < count; ++j) out[offset + j] = static_cast<char>(out[offset + j] ^ block[j]);
    }
    return out;
}
