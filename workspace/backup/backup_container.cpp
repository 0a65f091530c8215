/*
 * Seals a text into a password-protected container and opens it again, both as streams. A
 * container is the magic, then salt, nonce and MAC in hex, each ended by "|", then the Base64
 * ciphertext. ContainerSealer encrypts, authenticates the ciphertext and passes it on; the head
 * exists only after its Finish, so the caller puts it in front. ContainerOpener reads the head,
 * derives the keys from password and salt, then decodes, authenticates and decrypts. Plaintext
 * reaches the receiver before the MAC is compared in Finish, so it counts as provisional until
 * that succeeds.
 */
#include "workspace/backup/backup_container.h"

#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"

#include <vector>

namespace {

// Used for the nonce field as well, so salt and nonce must have the same length.
constexpr size_t kHexFieldChars = 2 * kBackupSaltBytes;
// An HMAC-SHA256 value is 32 bytes, written as two hex digits each.
constexpr size_t kMacChars = 64;
constexpr size_t kKeystreamBlock = 32;
// Plaintext is encrypted in pieces of this size (a multiple of the keystream block).
constexpr size_t kCipherPieceBytes = 4u << 20;
constexpr size_t kReadPieceBytes = 1u << 20;
// Whole groups of 3 bytes, so the Base64 of the pieces joins up.
constexpr size_t kBase64PieceBytes = 3u << 18;

// Counts control characters as space too. Without the cast, bytes from 0x80 up could be negative
// and pass as space.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Decrypts (or encrypts) bytes that arrive in pieces of any size: the
// keystream runs in whole blocks, so a short tail waits for the next piece.
class KeystreamRunner {
public:
    KeystreamRunner(std::string key, std::string nonce) : key_(std::move(key)), nonce_(std::move(nonce)) {}

    // XORs every whole block held and hands those bytes to `out`.
    template <typename Out>
    Status Run(std::string& held, bool last, Out&& out) {
        // With 70 bytes held, a normal call takes 64, moves on by 2 blocks and keeps 6. The last
        // call takes the rest, and since a partial block does not advance the counter, nothing may
        // follow it.
        const size_t count = last ? held.size() : held.size() / kKeystreamBlock * kKeystreamBlock;
        if (count == 0) return Status::Success();
        KeystreamXorAt(key_, nonce_, held.data(), count, block_);
        block_ += count / kKeystreamBlock;
        Status status = out(std::string_view(held.data(), count));
        // Dropped even when the receiver failed: the bytes were changed in place and the block
        // counter has moved past them.
        held.erase(0, count);
        return status;
    }

private:
    std::string key_;
    std::string nonce_;
    uint64_t block_ = 0;
};

// Feeds the same raw bytes in the same order as BackupMac, so the streamed MAC equals the one
// computed in a single call.
HmacSha256Stream StartMac(const std::string& macKey, const std::string& salt, const std::string& nonce) {
    HmacSha256Stream mac(macKey);
    mac.Update(kContainerMagic);
    mac.Update(salt);
    mac.Update(nonce);
    return mac;
}

// Reads the head up to the third separator after the magic, as it streams in.
// The separators are looked for however far they are, so a long field is
// "damaged" and a missing one "incomplete".
class HeadReader {
public:
    enum class Progress { Reading, Done, Refused };

    // Takes characters from the front of `text` until the head ends or is refused.
    Progress Take(std::string_view& text) {
        // Stops right after the third separator and leaves the rest of the text to the caller, as
        // that is where the Base64 begins.
        while (!text.empty() && separators_ < 3) {
            const char c = text.front();
            text.remove_prefix(1);
            if (!started_) {
                if (IsSpace(c)) continue;
                started_ = true;
            }
            if (fields_.size() < kContainerMagic.size()) {
                fields_.push_back(c);
                // Compared character by character, so a foreign file is refused at its first
                // difference.
                if (c != kContainerMagic[fields_.size() - 1]) return Refuse(kNotABackupReason);
                continue;
            }
            if (c == '|') {
                // The first two separators are kept because Parse counts them in its offsets; the
                // third only ends the head.
                if (++separators_ < 3 && fields_.size() < kKeptChars) fields_.push_back(c);
                continue;
            }
            // Counts on past the storage limit, so an overlong field costs no memory and is still
            // found by Parse.
            ++fieldChars_[separators_];
            if (fields_.size() < kKeptChars) fields_.push_back(c);
            else overlong_ = true;
        }
        if (separators_ < 3) return Progress::Reading;
        return Parse();
    }

    // Why the text ended before the head did.
    const char* EndedEarly() const {
        // Text that ends within the magic, or is empty, is no backup; beyond the magic it is a
        // backup that was cut off.
        return fields_.size() < kContainerMagic.size() ? kNotABackupReason : kIncompleteReason;
    }
    const char* Refusal() const { return refusal_; }

    std::string salt;
    std::string nonce;
    std::string mac;

private:
    // A correct head stores two separators and so stays one character below this limit.
    static constexpr size_t kKeptChars = kContainerMagic.size() + 2 * kHexFieldChars + kMacChars + 3;

    Progress Refuse(const char* reason) {
        refusal_ = reason;
        return Progress::Refused;
    }

    Progress Parse() {
        // The offsets below hold only for fields of exact length, so the lengths are settled
        // first.
        if (overlong_ || fieldChars_[0] != kHexFieldChars || fieldChars_[1] != kHexFieldChars ||
            fieldChars_[2] != kMacChars)
            return Refuse(kDamagedReason);
        const std::string_view text(fields_);
        const auto rawSalt = HexToBytes(text.substr(kContainerMagic.size(), kHexFieldChars));
        const auto rawNonce = HexToBytes(text.substr(kContainerMagic.size() + kHexFieldChars + 1, kHexFieldChars));
        if (!rawSalt || !rawNonce) return Refuse(kDamagedReason);
        salt = *rawSalt;
        nonce = *rawNonce;
        mac = std::string(text.substr(kContainerMagic.size() + 2 * kHexFieldChars + 2, kMacChars));
        return Progress::Done;
    }

    std::string fields_;  // from the magic on, as far as the head goes (kept short)
    bool started_ = false;
    int separators_ = 0;
    size_t fieldChars_[3] = {0, 0, 0};
    bool overlong_ = false;
    const char* refusal_ = nullptr;
};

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
    // Drawn anew for each container, so the same password and text do not give the same ciphertext
    // twice.
    std::string salt = RandomBytes(kBackupSaltBytes);
    std::string nonce = RandomBytes(kBackupNonceBytes);
    BackupKeys keys;
    std::unique_ptr<HmacSha256Stream> mac;
    std::unique_ptr<KeystreamRunner> keystream;
    std::string held;
};

ContainerSealer::ContainerSealer(std::string_view password, ByteSink& cipherOut)
    : state_(std::make_unique<State>()), cipherOut_(cipherOut) {
    // Needs the salt, which is drawn when State is created in the initializer list.
    state_->keys = DeriveBackupKeys(password, state_->salt);
    state_->mac = std::make_unique<HmacSha256Stream>(StartMac(state_->keys.macKey, state_->salt, state_->nonce));
    state_->keystream = std::make_unique<KeystreamRunner>(state_->keys.encryptionKey, state_->nonce);
}

ContainerSealer::~ContainerSealer() = default;

Status ContainerSealer::Write(std::string_view plain) {
    // Collects plaintext up to 4,194,304 bytes before encrypting, then keeps back what does not
    // fill a 32-byte block.
    state_->held.append(plain);
    if (state_->held.size() < kCipherPieceBytes) return Status::Success();
    return state_->keystream->Run(state_->held, false, [this](std::string_view cipher) {
        state_->mac->Update(cipher);
        return cipherOut_.Write(cipher);
    });
}

// Call once, after the last Write. The MAC covers the whole ciphertext, so the head can be built
// only now; on failure it is left untouched.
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
    // Encodes whole groups of 3 only: of 786,434 bytes held, 786,432 are written and 2 wait.
    const size_t whole = pending_.size() / 3 * 3;
    Status status = out_.Write(Base64Encode(std::string_view(pending_).substr(0, whole)));
    pending_.erase(0, whole);
    return status;
}

// Encodes the remainder, the one place where padding may arise, so it must come after the last
// Write.
Status Base64Writer::Finish() {
    Status status = out_.Write(Base64Encode(pending_));
    pending_.clear();
    return status;
}

// The order of the Finish calls matters: the sealer's pushes its last ciphertext into the Base64
// writer, whose own Finish then flushes it.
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

struct ContainerOpener::State {
    State(std::string_view password, ByteSink* plainOut) : password(password), plainOut(plainOut) {}

    std::string password;
    ByteSink* plainOut;
    HeadReader head;
    bool headDone = false;
    const char* refusal = nullptr;
    std::unique_ptr<HmacSha256Stream> mac;
    std::unique_ptr<KeystreamRunner> keystream;
    Base64StreamDecoder decoder;
    std::string cipher;  // decoded, not yet authenticated and passed on
    Status delivered;

    // False without a receiver, when only the password and integrity are checked, and after the
    // receiver has failed. The MAC still runs on then, so Finish can give its verdict.
    bool Wanted() const { return plainOut && delivered.ok; }

    void StartCipher() {
        const BackupKeys keys = DeriveBackupKeys(password, head.salt);
        mac = std::make_unique<HmacSha256Stream>(StartMac(keys.macKey, head.salt, head.nonce));
        keystream = std::make_unique<KeystreamRunner>(keys.encryptionKey, head.nonce);
    }

    // Authenticates the ciphertext held and decrypts it for the receiver, in
    // pieces large enough for the keystream's threads; the last call takes all.
    void Pass(bool last) {
        if (!Wanted()) {
            mac->Update(cipher);
            cipher.clear();
            return;
        }
        if (!last && cipher.size() < kCipherPieceBytes) return;
        const size_t whole = last ? cipher.size() : cipher.size() / kKeystreamBlock * kKeystreamBlock;
        // Must come before Run, which decrypts the buffer in place and erases it, while the MAC is
        // over ciphertext. The length has to be worked out as Run does, or bytes would be
        // authenticated twice or left out.
        mac->Update(std::string_view(cipher).substr(0, whole));
        // Run drops the bytes it passed on; a tail it kept is authenticated by the next call.
        delivered = keystream->Run(cipher, last, [this](std::string_view plain) { return plainOut->Write(plain); });
    }
};

ContainerOpener::ContainerOpener(std::string_view password, ByteSink* plainOut)
    : state_(std::make_unique<State>(password, plainOut)) {}

ContainerOpener::~ContainerOpener() = default;

// Reports success even for a refused head or a failed receiver; Finish and Delivered tell the
// outcome.
Status ContainerOpener::Write(std::string_view text) {
    State& state = *state_;
    if (state.refusal) return Status::Success();
    if (!state.headDone) {
        // Take removes the head from the text, so what is left for the decoder is Base64, possibly
        // none.
        const HeadReader::Progress progress = state.head.Take(text);
        if (progress == HeadReader::Progress::Refused) state.refusal = state.head.Refusal();
        if (progress != HeadReader::Progress::Done) return Status::Success();
        state.headDone = true;
        state.StartCipher();
    }
    state.decoder.Feed(text, state.cipher);
    state.Pass(false);
    return Status::Success();
}

Status ContainerOpener::Finish() {
    State& state = *state_;
    if (state.refusal) return Status::Failure(state.refusal);
    if (!state.headDone) return Status::Failure(state.head.EndedEarly());
    if (!state.decoder.Finish(state.cipher)) return Status::Failure(kDamagedReason);
    // Adds the ciphertext still held to the MAC, so it must run before the comparison. A wrong
    // password and altered ciphertext both show up as a mismatch and give the same reason.
    state.Pass(true);
    if (!HexDigestEquals(state.mac->Hex(), state.head.mac)) return Status::Failure(kWrongPasswordReason);
    return Status::Success();
}

const Status& ContainerOpener::Delivered() const { return state_->delivered; }

Status OpenContainerStream(ByteSource& source, std::string_view password, ByteSink* plainOut) {
    ContainerOpener opener(password, plainOut);
    std::vector<char> piece(kReadPieceBytes);
    for (;;) {
        // No value means the source failed, zero means its end.
        const auto count = source.Read(piece.data(), piece.size());
        if (!count) return Status::Failure(kDamagedReason);
        if (*count == 0) break;
        (void)opener.Write(std::string_view(piece.data(), *count));
    }
    // Asked before the receiver's result: a wrong password yields senseless plaintext that the
    // receiver may reject first, and the password is then the reason to report.
    if (Status opened = opener.Finish(); !opened.ok) return opened;
    return opener.Delivered();
}

OpenedContainer OpenBackupContainer(std::string_view containerText, std::string_view password) {
    OpenedContainer opened;
    StringSource source(containerText);
    StringSink sink(opened.archive);
    opened.status = OpenContainerStream(source, password, &sink);
    // Discards text that was decrypted before the check failed.
    if (!opened.status.ok) opened.archive.clear();
    return opened;
}
