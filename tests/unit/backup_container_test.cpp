#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"
#include "workspace/backup/backup_container.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The documented container format, written and read with nothing of the
// engine's own container code: key stretching and keystream from plain SHA-256.
struct ReferenceKeys {
    std::string encryption, mac;
};

ReferenceKeys ReferenceDerive(const std::string& password, const std::string& salt) {
    std::string digest = Sha256Bytes(kBackupEncryptionLabel + password + salt);
    for (int round = 0; round < 4096; ++round) digest = Sha256Bytes(digest + password + salt);
    return {digest, Sha256Bytes(kBackupMacLabel + digest + salt)};
}

std::string ReferenceKeystream(const std::string& key, const std::string& nonce, std::string data) {
    for (uint64_t block = 0; block * 32 < data.size(); ++block) {
        std::string counter(8, '\0');
        for (int i = 0; i < 8; ++i) counter[i] = static_cast<char>(block >> (56 - 8 * i));
        const std::string stream = Sha256Bytes(key + nonce + counter);
        for (size_t j = 0; j < 32 && block * 32 + j < data.size(); ++j) data[block * 32 + j] ^= stream[j];
    }
    return data;
}

std::string ReferenceSeal(const std::string& archive, const std::string& password) {
    const std::string salt = RandomBytes(16), nonce = RandomBytes(16);
    const ReferenceKeys keys = ReferenceDerive(password, salt);
    const std::string cipher = ReferenceKeystream(keys.encryption, nonce, archive);
    const std::string mac = HmacSha256Hex(keys.mac, "ORVBKP1|" + salt + nonce + cipher);
    return "ORVBKP1|" + BytesToHex(salt) + "|" + BytesToHex(nonce) + "|" + mac + "|" + Base64Encode(cipher);
}

// Reads a container by the documented layout; nothing when the MAC is wrong.
std::optional<std::string> ReferenceOpen(const std::string& container, const std::string& password) {
    if (container.size() < 139 || container.substr(0, 8) != "ORVBKP1|") return std::nullopt;
    const auto salt = HexToBytes(container.substr(8, 32));
    const auto nonce = HexToBytes(container.substr(41, 32));
    const std::string mac = container.substr(74, 64);
    const auto cipher = Base64Decode(container.substr(139));
    if (!salt || !nonce || !cipher || container[40] != '|' || container[73] != '|' || container[138] != '|')
        return std::nullopt;
    const ReferenceKeys keys = ReferenceDerive(password, *salt);
    if (HmacSha256Hex(keys.mac, "ORVBKP1|" + *salt + *nonce + *cipher) != mac) return std::nullopt;
    return ReferenceKeystream(keys.encryption, *nonce, *cipher);
}

// Opens `text` handed to a ContainerOpener in pieces of `cut` characters.
OpenedContainer OpenInPieces(const std::string& text, const std::string& password, size_t cut) {
    OpenedContainer opened;
    StringSink sink(opened.archive);
    ContainerOpener opener(password, &sink);
    for (size_t offset = 0; offset < text.size(); offset += cut) EXPECT_TRUE(opener.Write(text.substr(offset, cut)).ok);
    opened.status = opener.Finish();
    if (opened.status.ok) opened.status = opener.Delivered();
    return opened;
}

// Takes `limit` bytes, then refuses.
class ShortSink : public ByteSink {
public:
    explicit ShortSink(size_t limit) : limit_(limit) {}
    Status Write(std::string_view bytes) override {
        if (received_ + bytes.size() > limit_) return Status::Failure("the disk is full");
        received_ += bytes.size();
        return Status::Success();
    }

private:
    size_t limit_;
    size_t received_ = 0;
};

const std::string kArchive =
    R"({"magic":"ORVANE_BACKUP_ARCHIVE_V1","appSlug":"orvane-music","files":[{"name":"a|b.json","dataBase64":"e30="}]})";

}  // namespace

TEST(BackupContainer, OpensContainersOfTheDocumentedFormatAndTheirReaderOpensOurs) {
    // Lengths around the keystream block and a piece large enough to stream in parts.
    for (const std::string& archive : {std::string(), std::string("x"), std::string(33, 'y'), kArchive,
                                       std::string(9u << 19, 'z') + kArchive}) {
        const bool large = archive.size() > 1000;
        const std::string theirs = ReferenceSeal(large ? kArchive : archive, "pass word");
        const OpenedContainer opened = OpenBackupContainer(theirs, "pass word");
        ASSERT_TRUE(opened.status.ok) << opened.status.message;
        EXPECT_EQ(opened.archive, large ? kArchive : archive);

        const std::string ours = SealBackupContainer(archive, "pass word");
        EXPECT_EQ(ReferenceOpen(ours, "pass word"), archive) << archive.size();
        EXPECT_EQ(ReferenceOpen(ours, "another"), std::nullopt);
        EXPECT_EQ(OpenBackupContainer(ours, "pass word").archive, archive);
    }
}

TEST(BackupContainer, ContainerLayoutAndFreshSaltAndNoncePerSeal) {
    const std::string first = SealBackupContainer(kArchive, "1234");
    const std::string second = SealBackupContainer(kArchive, "1234");
    EXPECT_NE(first.substr(8, 65), second.substr(8, 65));
    EXPECT_NE(first.substr(8, 32), first.substr(41, 32));  // salt and nonce drawn apart
    for (const char c : first.substr(0, 139)) EXPECT_TRUE(c == '|' || std::isalnum(static_cast<unsigned char>(c)));
    EXPECT_EQ(first.find('\n'), std::string::npos);
}

TEST(BackupContainer, RefusesWithTheReasonOfTheFirstFailingCheck) {
    const std::string good = SealBackupContainer(kArchive, "secret");
    const auto flip = [](std::string text, size_t at) {
        text[at] = text[at] == '0' ? '1' : '0';  // a hex digit and a Base64 character alike
        return text;
    };
    std::string upperMac = good;
    for (size_t i = 74; i < 138; ++i) upperMac[i] = static_cast<char>(std::toupper(upperMac[i]));

    struct Case {
        const char* what;
        std::string text;
        std::string password;
        const char* reason;  // nullptr: opens
    };
    const Case cases[] = {
        {"line break and spaces around", "  " + good + "\r\n", "secret", nullptr},
        {"MAC in upper case", upperMac, "secret", nullptr},
        {"magic in lower case", "orvbkp1|" + good.substr(8), "secret", kNotABackupReason},
        {"empty text", "", "secret", kNotABackupReason},
        {"another file", "{\"hello\":1}", "secret", kNotABackupReason},
        {"no third separator", good.substr(0, 74) + std::string(64, 'a'), "secret", kIncompleteReason},
        {"truncated in the head", good.substr(0, 60), "secret", kIncompleteReason},
        {"salt of 30 characters", "ORVBKP1|" + good.substr(10), "secret", kDamagedReason},
        {"salt not hex", "ORVBKP1|" + std::string(32, 'g') + good.substr(40), "secret", kDamagedReason},
        {"MAC of 63 characters", good.substr(0, 74) + good.substr(75), "secret", kDamagedReason},
        {"ciphertext of one character", good.substr(0, 139) + "Q", "secret", kDamagedReason},
        {"wrong password", good, "Secret", kWrongPasswordReason},
        {"flipped ciphertext character", flip(good, 150), "secret", kWrongPasswordReason},
        {"flipped salt character", flip(good, 10), "secret", kWrongPasswordReason},
        {"truncated ciphertext", good.substr(0, good.size() - 8), "secret", kWrongPasswordReason},
    };
    for (const Case& test : cases) {
        const OpenedContainer opened = OpenBackupContainer(test.text, test.password);
        if (!test.reason) {
            EXPECT_TRUE(opened.status.ok) << test.what << ": " << opened.status.message;
            EXPECT_EQ(opened.archive, kArchive) << test.what;
        } else {
            EXPECT_FALSE(opened.status.ok) << test.what;
            EXPECT_EQ(opened.status.message, test.reason) << test.what;
            EXPECT_EQ(opened.archive, "") << test.what;
        }
        // The same verdict when the text arrives a character at a time, the head split everywhere.
        const OpenedContainer streamed = OpenInPieces(test.text, test.password, 1);
        EXPECT_EQ(streamed.status.ok, !test.reason) << test.what << ": " << streamed.status.message;
        if (test.reason) EXPECT_EQ(streamed.status.message, test.reason) << test.what;
    }
}

TEST(BackupContainer, OpensInOnePassFromPiecesOfAnySize) {
    // Larger than one decryption piece, with a tail that is not a whole keystream block.
    const std::string archive = RandomBytes((9u << 19) + 45);
    const std::string container = SealBackupContainer(archive, "pass word");
    for (const size_t cut : {139u, 140u, 4099u, 65536u, 1u << 20}) {
        const OpenedContainer opened = OpenInPieces(container, "pass word", cut);
        ASSERT_TRUE(opened.status.ok) << cut << ": " << opened.status.message;
        EXPECT_TRUE(opened.archive == archive) << cut;
    }
}

TEST(BackupContainer, AReceiverThatFailsStopsTheDecryptionButNotTheCheck) {
    const std::string archive = RandomBytes(6u << 20);
    const std::string container = SealBackupContainer(archive, "pass word");
    std::string flipped = container;
    flipped[flipped.size() - 10] = flipped[flipped.size() - 10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        const std::string& text;
        const char* password;
        const char* verdict;  // nullptr: the container is sound
    };
    const Case cases[] = {
        {"sound container", container, "pass word", nullptr},
        {"wrong password", container, "pass", kWrongPasswordReason},
        {"changed after the failure", flipped, "pass word", kWrongPasswordReason},
    };
    for (const Case& test : cases) {
        ShortSink sink(1u << 20);
        ContainerOpener opener(test.password, &sink);
        for (size_t offset = 0; offset < test.text.size(); offset += 100000)
            (void)opener.Write(std::string_view(test.text).substr(offset, 100000));
        const Status verdict = opener.Finish();
        EXPECT_EQ(verdict.ok, !test.verdict) << test.what;
        if (test.verdict) EXPECT_EQ(verdict.message, test.verdict) << test.what;
        EXPECT_EQ(opener.Delivered().message, "the disk is full") << test.what;
    }
    ShortSink roomy(archive.size());
    StringSource source(container);
    EXPECT_TRUE(OpenContainerStream(source, "pass word", &roomy).ok);
}

TEST(BackupContainer, StreamingPiecesGiveTheSameBytesAsWholeCalls) {
    const std::string data = RandomBytes(100000);
    const std::string key = RandomBytes(32), nonce = RandomBytes(16);
    std::string pieces = data;
    for (size_t offset = 0; offset < pieces.size(); offset += 32 * 97)
        KeystreamXorAt(key, nonce, pieces.data() + offset, std::min<size_t>(32 * 97, pieces.size() - offset),
                       offset / 32);
    EXPECT_EQ(pieces, KeystreamXor(key, nonce, data));

    std::string wrapped;  // line breaks every 76 characters, as mail programs write it
    const std::string encoded = Base64Encode(data);
    for (size_t offset = 0; offset < encoded.size(); offset += 76) wrapped += encoded.substr(offset, 76) + "\r\n";
    for (const std::string& text : {"  " + encoded + "\n", wrapped}) {
        for (const size_t cut : {1u, 3u, 5u, 4096u, 1u << 20}) {
            Base64StreamDecoder decoder;
            std::string decoded;
            for (size_t offset = 0; offset < text.size(); offset += cut)
                decoder.Feed(text.substr(offset, cut), decoded);
            EXPECT_TRUE(decoder.Finish(decoded));
            EXPECT_EQ(decoded, data) << cut;
        }
    }

    HmacSha256Stream mac("key");
    mac.Update("what do ya ");
    mac.Update("want for nothing?");
    EXPECT_EQ(mac.Hex(), HmacSha256Hex("key", "what do ya want for nothing?"));
}
