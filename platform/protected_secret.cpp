/*
 * Encrypts and decrypts short secrets with AES-256-GCM under one key file per account.
 * ProtectSecret and UnprotectSecret both take the key from UserKey, which creates it on first use,
 * and both depend on the same layout of 12 nonce bytes, ciphertext and 16 tag bytes. The prefix
 * alone decides whether a stored value is treated as encrypted. Failure is reported as nullopt,
 * since an empty string stands for an empty secret.
 */
#include "platform/protected_secret.h"

#include "lib/crypto/base64.h"
#include "lib/crypto/random.h"
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr char kKeyFileName[] = "data_protection.key";

// Moving this folder makes existing secrets unreadable, because UserKey would create a new key at
// the new place.
std::string ConfigFolder() {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured && *configured) return std::string(configured) + "/orvane/";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/orvane/";
}

// The account's key: read, or created once (O_EXCL, so two processes that
// race agree on the file that won).
std::optional<std::string> UserKey() {
    static std::mutex mutex;
    // Serialises the threads of this process, so a second one finds the finished key file, not a
    // half-written one.
    std::lock_guard<std::mutex> guard(mutex);
    const std::string folder = ConfigFolder();
    const std::string path = folder + kKeyFileName;
    if (auto existing = ReadWholeFile(path)) {
        if (existing->size() == kKeyBytes) return existing;
        return std::nullopt;  // a damaged key is never replaced: that would lose every secret
    }
    if (!EnsurePrivateFolder(folder).ok) return std::nullopt;
    const std::string key = RandomBytes(kKeyBytes);
    // If the file exists but could not be read above, O_EXCL makes this fail too and leaves that
    // key alone.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        auto raced = ReadWholeFile(path);
        return raced && raced->size() == kKeyBytes ? raced : std::nullopt;
    }
    // A partial key left behind would be refused by the size check on later calls, and no new one
    // would be made.
    const bool written = ::write(descriptor, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool IsProtectedSecret(std::string_view stored) { return stored.starts_with(kProtectedSecretPrefix); }

std::optional<std::string> ProtectSecret(std::string_view plain) {
    if (plain.empty()) return std::string();
    const auto key = UserKey();
    if (!key) return std::nullopt;
    // GCM must not see the same nonce twice under one key, so each call draws a fresh one.
    const std::string nonce = RandomBytes(kNonceBytes);
    // All three parts get their room at once: a 5-byte secret takes 12 + 5 + 16 = 33 bytes, with
    // ciphertext at offset 12 and the tag at 17.
    std::string out = nonce + std::string(plain.size(), '\0') + std::string(kTagBytes, '\0');
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + kNonceBytes);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(*key), Bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher, &length, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + plain.size()) != 1)
        return std::nullopt;
    return std::string(kProtectedSecretPrefix) + Base64Encode(out);
}

std::optional<std::string> UnprotectSecret(std::string_view stored) {
    if (!IsProtectedSecret(stored)) return std::string(stored);
    const auto sealed = Base64Decode(stored.substr(kProtectedSecretPrefix.size()));
    // Without this check, fewer than 28 bytes would make the unsigned subtraction below wrap
    // around.
    if (!sealed || sealed->size() < kNonceBytes + kTagBytes) return std::nullopt;
    const auto key = UserKey();
    if (!key) return std::nullopt;
    const size_t cipherBytes = sealed->size() - kNonceBytes - kTagBytes;
    const std::string_view nonce = std::string_view(*sealed).substr(0, kNonceBytes);
    const std::string_view cipher = std::string_view(*sealed).substr(kNonceBytes, cipherBytes);
    std::string tag = sealed->substr(kNonceBytes + cipherBytes);
    std::string plain(cipherBytes, '\0');
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The final step compares the tag, so the tag must be set before it, and the decrypted bytes
    // must not be returned unless it succeeds.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(*key), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, Bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1)
        return std::nullopt;
    return plain;
}
