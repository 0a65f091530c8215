#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Key derivation and the keystream of the encrypted backup container. Both are
// built from SHA-256 alone. The labels decide whether stored backups can be
// opened: they must never change.
inline constexpr char kBackupEncryptionLabel[] = "ORV_ENC_V1|";
inline constexpr char kBackupMacLabel[] = "ORV_MAC_V1|";

inline constexpr size_t kBackupKeyBytes = 32;
inline constexpr size_t kBackupSaltBytes = 16;
inline constexpr size_t kBackupNonceBytes = 16;
inline constexpr int kBackupKeyRounds = 4096;

struct BackupKeys {
    std::string encryptionKey;  // 32 bytes
    std::string macKey;         // 32 bytes
};

// D0 = SHA-256(encryption label | passphrase | salt), Di = SHA-256(Di-1 | passphrase | salt)
// for 4,096 rounds; the encryption key is the last D, the MAC key
// SHA-256(MAC label | encryption key | salt).
BackupKeys DeriveBackupKeys(std::string_view passphrase, std::string_view salt);

// XORs `data` with the keystream SHA-256(key | nonce | counter as 64-bit big-endian),
// 32 bytes per counter value from 0. Encrypting and decrypting are the same call.
std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data);
// The same over the caller's buffer, for large data: no second copy in memory.
void KeystreamXorInPlace(std::string_view key, std::string_view nonce, std::string& data);
// The same over a piece of a longer text that starts at keystream block
// `firstBlock` (byte 32 x firstBlock of the whole), for data that streams
// through in pieces whose sizes are multiples of 32 bytes.
void KeystreamXorAt(std::string_view key, std::string_view nonce, char* data, size_t size, uint64_t firstBlock);
