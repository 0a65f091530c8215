#include "workspace/backup/backup_container.h"

#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"

#include <vector>

namespace {

constexpr size_t kHexFieldChars = 2 * kBackupSaltBytes;
constexpr size_t kMacChars = 64;
constexpr size_t kKeystreamBlock = 32;
// Plaintext is encrypted in pieces of this size (a multiple of the keystream block).
constexpr size_t kCipherPieceBytes = 4u << 20;
constexpr size_t kReadPieceBytes = 1u << 20;
// Whole groups of 3 bytes, so the Base64 of the pieces joins up.
constexpr size_t kBase64PieceBytes = 3u << 18;

bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Decrypts (or encrypts) bytes that arrive in pieces of any size: the
// keystream runs in whole blocks, so a short tail waits for the next piece.
class KeystreamRunner {
public:
    KeystreamRunner(std::string key, std::string nonce) : key_(std::move(key)), nonce_(std::move(nonce)) {}

    // XORs every whole block held and hands those bytes to `out`.
    template <typename Out>
    Status Run(std::string& held, bool last, Out&& out) {
        const size_t count = last ? held.size() : held.size() / kKeystreamBlock * kKeystreamBlock;
        if (count == 0) return Status::Success();
        KeystreamXorAt(key_, nonce_, held.data(), count, block_);
        block_ += count / kKeystreamBlock;
        Status status = out(std::string_view(held.data(), count));
        held.erase(0, count);
        return status;
    }

private:
    std::string key_;
    std::string nonce_;
    uint64_t block_ = 0;
};

struct ContainerHead {
    std::string salt;
    std::string nonce;
    std::string mac;
    uint64_t cipherOffset = 0;  // where the Base64 text starts
};

// Reads up to the third separator after the magic. The separators are found
// however far they are, so a long field is "damaged", a missing one "incomplete".
Status ReadHead(ByteSource& source, ContainerHead& head) {
    std::vector<char> piece(kReadPieceBytes);
    std::string fields;  // from the magic on, as far as the head goes (kept short)
    constexpr size_t kKeptChars = kContainerMagic.size() + 2 * kHexFieldChars + kMacChars + 3;
    uint64_t offset = 0;
    int64_t start = -1;  // offset of the first character after leading white space
    int separators = 0;
    size_t fieldChars[3] = {0, 0, 0};
    bool overlong = false;
    while (separators < 3) {
        const auto count = source.Read(piece.data(), piece.size());
        if (!count) return Status::Failure(kIncompleteReason);
        if (*count == 0) break;
        for (size_t i = 0; i < *count && separators < 3; ++i, ++offset) {
            const char c = piece[i];
            if (start < 0) {
                if (IsSpace(c)) continue;
                start = static_cast<int64_t>(offset);
            }
            if (fields.size() < kContainerMagic.size()) {
                fields.push_back(c);
                if (fields.size() <= kContainerMagic.size() &&
                    fields.back() != kContainerMagic[fields.size() - 1])
                    return Status::Failure(kNotABackupReason);
                continue;
            }
            if (c == '|') {
                ++separators;
                if (separators == 3) head.cipherOffset = offset + 1;
                else if (fields.size() < kKeptChars) fields.push_back(c);
                continue;
            }
            ++fieldChars[separators];
            if (fields.size() < kKeptChars) fields.push_back(c);
            else overlong = true;
        }
    }
    if (fields.size() < kContainerMagic.size()) return Status::Failure(kNotABackupReason);
    if (separators < 3) return Status::Failure(kIncompleteReason);
    if (overlong || fieldChars[0] != kHexFieldChars || fieldChars[1] != kHexFieldChars || fieldChars[2] != kMacChars)
        return Status::Failure(kDamagedReason);
    const std::string_view text(fields);
    const auto salt = HexToBytes(text.substr(kContainerMagic.size(), kHexFieldChars));
    const auto nonce = HexToBytes(text.substr(kContainerMagic.size() + kHexFieldChars + 1, kHexFieldChars));
    if (!salt || !nonce) return Status::Failure(kDamagedReason);
    head.salt = *salt;
    head.nonce = *nonce;
    head.mac = std::string(text.substr(kContainerMagic.size() + 2 * kHexFieldChars + 2, kMacChars));
    return Status::Success();
}

HmacSha256Stream StartMac(const std::string& macKey, const std::string& salt, const std::string& nonce) {
    HmacSha256Stream mac(macKey);
    mac.Update(kContainerMagic);
    mac.Update(salt);
    mac.Update(nonce);
    return mac;
}

// Decodes the Base64 text from the head's end, handing the ciphertext to
// `onCipher` in pieces; false when the text is not Base64.
template <typename OnCipher>
std::optional<Status> DecodeCiphertext(ByteSource& source, const ContainerHead& head, OnCipher&& onCipher) {
    if (!source.Seek(head.cipherOffset)) return Status::Failure(kDamagedReason);
    std::vector<char> piece(kReadPieceBytes);
    Base64StreamDecoder decoder;
    std::string cipher;
    for (;;) {
        const auto count = source.Read(piece.data(), piece.size());
        if (!count) return Status::Failure(kDamagedReason);
        if (*count == 0) break;
        decoder.Feed(std::string_view(piece.data(), *count), cipher);
        if (Status status = onCipher(cipher, false); !status.ok) return status;
    }
    if (!decoder.Finish(cipher)) return std::nullopt;
    return onCipher(cipher, true);
}

}  // namespace

std::string BackupMac(std::string_view macKey, std::string_view salt, std::string_view nonce,
                      std::string_view ciphertext) {
    HmacSha256Stream mac(macKey);
    mac.Update(kContainerMagic);
    mac.Update(salt);
    mac.Update(nonce);
    mac.Update(ciphertext);
    return mac.Hex();
}

struct ContainerSealer::State {
    std::string salt = RandomBytes(kBackupSaltBytes);
    std::string nonce = RandomBytes(kBackupNonceBytes);
    BackupKeys keys;
    std::unique_ptr<HmacSha256Stream> mac;
    std::unique_ptr<KeystreamRunner> keystream;
    std::string held;
};

ContainerSealer::ContainerSealer(std::string_view password, ByteSink& cipherOut)
    : state_(std::make_unique<State>()), cipherOut_(cipherOut) {
    state_->keys = DeriveBackupKeys(password, state_->salt);
    state_->mac = std::make_unique<HmacSha256Stream>(StartMac(state_->keys.macKey, state_->salt, state_->nonce));
    state_->keystream = std::make_unique<KeystreamRunner>(state_->keys.encryptionKey, state_->nonce);
}

ContainerSealer::~ContainerSealer() = default;

Status ContainerSealer::Write(std::string_view plain) {
    state_->held.append(plain);
    if (state_->held.size() < kCipherPieceBytes) return Status::Success();
    return state_->keystream->Run(state_->held, false, [this](std::string_view cipher) {
        state_->mac->Update(cipher);
        return cipherOut_.Write(cipher);
    });
}

Status ContainerSealer::Finish(std::string& head) {
    Status status = state_->keystream->Run(state_->held, true, [this](std::string_view cipher) {
        state_->mac->Update(cipher);
        return cipherOut_.Write(cipher);
    });
    if (!status.ok) return status;
    head = std::string(kContainerMagic) + BytesToHex(state_->salt) + "|" + BytesToHex(state_->nonce) + "|" +
           state_->mac->Hex() + "|";
    return Status::Success();
}

Status Base64Writer::Write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() < kBase64PieceBytes) return Status::Success();
    const size_t whole = pending_.size() / 3 * 3;
    Status status = out_.Write(Base64Encode(std::string_view(pending_).substr(0, whole)));
    pending_.erase(0, whole);
    return status;
}

Status Base64Writer::Finish() {
    Status status = out_.Write(Base64Encode(pending_));
    pending_.clear();
    return status;
}

std::string SealBackupContainer(std::string_view archiveText, std::string_view password) {
    std::string container;
    StringSink containerSink(container);
    Base64Writer base64(containerSink);
    ContainerSealer sealer(password, base64);
    std::string head;
    (void)sealer.Write(archiveText);
    (void)sealer.Finish(head);
    (void)base64.Finish();
    return head + container;
}

Status OpenContainerStream(ByteSource& source, std::string_view password, ByteSink* plainOut) {
    ContainerHead head;
    if (!source.Seek(0)) return Status::Failure(kNotABackupReason);
    if (Status status = ReadHead(source, head); !status.ok) return status;
    const BackupKeys keys = DeriveBackupKeys(password, head.salt);

    HmacSha256Stream check = StartMac(keys.macKey, head.salt, head.nonce);
    auto checked = DecodeCiphertext(source, head, [&](std::string& cipher, bool) {
        check.Update(cipher);
        cipher.clear();
        return Status::Success();
    });
    if (!checked) return Status::Failure(kDamagedReason);
    if (!checked->ok) return *checked;
    if (!HexDigestEquals(check.Hex(), head.mac)) return Status::Failure(kWrongPasswordReason);
    if (!plainOut) return Status::Success();

    HmacSha256Stream again = StartMac(keys.macKey, head.salt, head.nonce);
    KeystreamRunner keystream(keys.encryptionKey, head.nonce);
    Status written;  // what the receiver of the plaintext said
    auto decrypted = DecodeCiphertext(source, head, [&](std::string& cipher, bool last) {
        if (!last && cipher.size() < kCipherPieceBytes) return Status::Success();
        const size_t whole = last ? cipher.size() : cipher.size() / kKeystreamBlock * kKeystreamBlock;
        again.Update(std::string_view(cipher).substr(0, whole));
        return keystream.Run(cipher, last, [&](std::string_view plain) {
            written = plainOut->Write(plain);
            return written;
        });
    });
    if (!written.ok) return written;
    // A file that changed since the check no longer matches its MAC.
    if (!decrypted || !decrypted->ok || !HexDigestEquals(again.Hex(), head.mac))
        return Status::Failure(kWrongPasswordReason);
    return Status::Success();
}

OpenedContainer OpenBackupContainer(std::string_view containerText, std::string_view password) {
    OpenedContainer opened;
    StringSource source(containerText);
    StringSink sink(opened.archive);
    opened.status = OpenContainerStream(source, password, &sink);
    if (!opened.status.ok) opened.archive.clear();
    return opened;
}
