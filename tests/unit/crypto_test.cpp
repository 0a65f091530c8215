/*
 * Pins the cryptographic helpers to fixed results. Hashes, HMAC and Base64 are compared with
 * published vectors, while key derivation and the keystream are rebuilt here from plain SHA-256
 * calls and compared. Data encrypted earlier can be read only while these constructions stay the
 * same, so a failure here means a changed format. Random input serves for round trips, where any
 * bytes must come back unchanged.
 */
#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string Repeat(char c, size_t count) { return std::string(count, c); }

}  // namespace

TEST(Sha256, Fips180Vectors) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message has 56 bytes. With the padding byte and the 8-byte length it comes to 65, one
    // more than a block of 64, so it needs a second block.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(Repeat('a', 1000000)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(BytesToHex(Sha256Bytes("abc")), Sha256Hex("abc"));
}

TEST(Sha256, OfAFileMatchesItsBytesAndIsEmptyWhenMissing) {
    ProgramFolder folder;
    // The explicit length of 4 keeps the leading zero byte, so hashing that stops at a zero would
    // be noticed.
    const std::string content = Repeat('x', 200000) + std::string("\0end", 4);
    folder.Write("data/blob.bin", content);
    EXPECT_EQ(FileSha256Hex(folder.Path("data/blob.bin")), Sha256Hex(content));
    // An empty file has a proper digest, that of no bytes. A missing file or a folder gives an
    // empty string, so callers can tell them apart.
    folder.Write("data/empty.bin", "");
    EXPECT_EQ(FileSha256Hex(folder.Path("data/empty.bin")), Sha256Hex(""));
    EXPECT_EQ(FileSha256Hex(folder.Path("data/missing.bin")), "");
    EXPECT_EQ(FileSha256Hex(folder.Path("data")), "");
}

TEST(HmacSha256, Rfc4231Vectors) {
    EXPECT_EQ(HmacSha256Hex(Repeat('\x0b', 20), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(HmacSha256Hex(Repeat('\xaa', 20), Repeat('\xdd', 50)),
              "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    // A key of 131 bytes exceeds the 64-byte block, so HMAC first replaces it with its own hash.
    EXPECT_EQ(HmacSha256Hex(Repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Hex, DecodesPairsAndRefusesAnythingElse) {
    EXPECT_EQ(HexToBytes("0A1b"), std::string("\x0a\x1b"));
    EXPECT_EQ(HexToBytes("00ff"), std::string("\x00\xff", 2));
    // Empty text is refused as well, as are an odd count of digits and spaces anywhere; nothing is
    // trimmed here.
    for (const char* bad : {"", "abc", "0g", "zz", "0 ", " 0a"}) EXPECT_FALSE(HexToBytes(bad)) << bad;
    const std::string bytes = RandomBytes(40);
    EXPECT_EQ(HexToBytes(BytesToHex(bytes)), bytes);
}

TEST(Hex, DigestComparisonTrimsAndIgnoresCase) {
    const std::string digest = Sha256Hex("abc");
    std::string upper = digest;
    // The inner cast is needed because `toupper` is undefined for negative values, which a plain
    // `char` may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(HexDigestEquals(digest, "  " + upper + "\n"));
    EXPECT_FALSE(HexDigestEquals(digest, digest.substr(0, 63)));
    // Equal texts are still refused when they are one digit short, so two truncated digests never
    // pass as a match.
    EXPECT_FALSE(HexDigestEquals(digest.substr(0, 63), digest.substr(0, 63)));
    EXPECT_FALSE(HexDigestEquals(digest, Sha256Hex("abd")));
    std::string lastDiffers = digest;
    // Changes just the last digit, which proves the comparison reaches the end.
    lastDiffers.back() = lastDiffers.back() == '0' ? '1' : '0';
    EXPECT_FALSE(HexDigestEquals(digest, lastDiffers));
}

TEST(Base64, Rfc4648VectorsBothWays) {
    // The lengths from 0 to 6 cover each remainder modulo 3: one byte left over ends in `==`, two
    // end in `=`, none needs no padding.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), std::string(c.bytes)) << c.text;
    }
    const std::string binary = RandomBytes(1000);
    // The encoder writes one unbroken line, however long the data.
    EXPECT_EQ(Base64Encode(binary).find('\n'), std::string::npos);
    EXPECT_EQ(Base64Decode(Base64Encode(binary)), binary);
}

TEST(Base64, DecodingIsLenient) {
    // `=Zm9v` decodes successfully to no bytes, which differs from the failure that a lone
    // character gives further down.
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"  ", ""},                  // blank text is no bytes
        {"Zm9v\r\nYmFy\n", "foobar"},  // line breaks are skipped
        {"Zm9vYg", "foob"},          // padding is optional
        {"Zg==Zm9v", "f"},           // decoding stops at the first "="
        {"=Zm9v", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), std::string(c.bytes)) << c.text;
    // `Zm9v` gives "foo"; the extra `Y` carries 6 bits, fewer than a byte needs.
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo");  // a last character that makes no byte is dropped
    EXPECT_FALSE(Base64Decode("Y"));          // one character alone cannot be Base64
}

TEST(RandomBytes, GivesTheCountAskedForAndDifferentBytesEachTime) {
    EXPECT_EQ(RandomBytes(0), "");
    // A negative count is treated like zero.
    EXPECT_EQ(RandomBytes(-5), "");
    EXPECT_EQ(RandomBytes(33).size(), 33u);
    const std::string salt = RandomBytes(16);
    const std::string nonce = RandomBytes(16);
    EXPECT_NE(salt, nonce);
    EXPECT_EQ(std::strlen(kRandomGeneratorLabel), 10u);
}

TEST(BackupKeys, FollowTheStretchingRecipe) {
    // The labels are hashed into the keys, so altering one would derive different keys from the
    // same passphrase.
    EXPECT_EQ(std::strlen(kBackupEncryptionLabel), 11u);
    EXPECT_EQ(std::strlen(kBackupMacLabel), 11u);
    const std::string passphrase = "correct horse";
    const std::string salt = RandomBytes(16);
    // The recipe written out with plain one-shot hashes.
    std::string digest = Sha256Bytes(kBackupEncryptionLabel + passphrase + salt);
    // With the hash before the loop this makes 4097 in all. Passphrase and salt enter again in
    // each round.
    for (int round = 0; round < 4096; ++round) digest = Sha256Bytes(digest + passphrase + salt);
    const BackupKeys keys = DeriveBackupKeys(passphrase, salt);
    EXPECT_EQ(keys.encryptionKey, digest);
    // The MAC key comes from the finished encryption key by one more hash under a different label,
    // so the stretching is paid for once.
    EXPECT_EQ(keys.macKey, Sha256Bytes(kBackupMacLabel + digest + salt));

    // An empty passphrase is accepted and still yields two full, distinct keys.
    const BackupKeys empty = DeriveBackupKeys("", salt);
    EXPECT_EQ(empty.encryptionKey.size(), 32u);
    EXPECT_EQ(empty.macKey.size(), 32u);
    EXPECT_NE(empty.encryptionKey, keys.encryptionKey);
    EXPECT_NE(empty.encryptionKey, empty.macKey);
    EXPECT_NE(DeriveBackupKeys(passphrase, RandomBytes(16)).encryptionKey, keys.encryptionKey);
}

TEST(KeystreamXor, IsCounterModeSha256AndItsOwnInverse) {
    const std::string key = RandomBytes(32);
    const std::string nonce = RandomBytes(16);
    // XOR with zeros leaves the keystream itself visible. The 70 bytes cover two blocks of 32 and
    // 6 bytes of a third, whose remainder is discarded.
    const std::string zeros(70, '\0');
    const std::string stream = KeystreamXor(key, nonce, zeros);
    EXPECT_EQ(stream.substr(0, 32), Sha256Bytes(key + nonce + std::string(8, '\0')));
    // Each block hashes key, nonce and an 8-byte block counter that starts at 0 and has its
    // highest byte first.
    EXPECT_EQ(stream.substr(32, 32), Sha256Bytes(key + nonce + std::string(7, '\0') + "\x01"));
    EXPECT_EQ(stream.substr(64), Sha256Bytes(key + nonce + std::string(7, '\0') + "\x02").substr(0, 6));

    // The lengths surround the 32-byte block: nothing, one byte, just below, exact, just above,
    // two blocks and many.
    for (const size_t length : {0, 1, 31, 32, 33, 64, 1000}) {
        const std::string data = RandomBytes(static_cast<int>(length));
        const std::string sealed = KeystreamXor(key, nonce, data);
        EXPECT_EQ(sealed.size(), length);
        // Short data could equal its encrypted form by chance, for one byte once in 256 tries, and
        // empty data is equal in any case.
        if (length >= 16) {
            EXPECT_NE(sealed, data);
        }
        EXPECT_EQ(KeystreamXor(key, nonce, sealed), data) << length;
    }
    EXPECT_NE(KeystreamXor(key, RandomBytes(16), zeros), stream);
}

TEST(KeystreamXor, LargeDataGivesTheSameStreamAsSmallPieces) {
    const std::string key = RandomBytes(32);
    const std::string nonce = RandomBytes(16);
    std::string data((9u << 20) + 5, '\0');  // large enough to be split across threads
    KeystreamXorInPlace(key, nonce, data);
    // Writes the highest byte first: `i = 0` shifts by 56 and `i = 7` by 0, and the cast keeps the
    // low 8 bits.
    const auto counterBytes = [](uint64_t counter) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(counter >> (56 - 8 * i));
        return bytes;
    };
    // 9,437,189 / 32 = 294,912 whole blocks with 5 bytes left over, so this is also the counter of
    // the final, partial block.
    const uint64_t lastCounter = data.size() / 32;
    // Samples the start, the middle and the last whole block, where work divided into parts could
    // continue with a wrong counter.
    for (const uint64_t counter : {uint64_t{0}, uint64_t{1} << 16, lastCounter / 2, lastCounter / 2 + 1,
                                   lastCounter - 1})
        EXPECT_EQ(data.substr(counter * 32, 32), Sha256Bytes(key + nonce + counterBytes(counter))) << counter;
    EXPECT_EQ(data.substr(lastCounter * 32), Sha256Bytes(key + nonce + counterBytes(lastCounter)).substr(0, 5));
    KeystreamXorInPlace(key, nonce, data);
    EXPECT_EQ(data, std::string(data.size(), '\0'));
}
