#include "lib/crypto/base64.h"

#include <gtest/gtest.h>

TEST(Base64Decode, AcceptsSloppyTextAndStopsAtTheFirstPad) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"!!!", ""},                 // nothing of the alphabet: no bytes
        {"QUJD", "ABC"},
        {"QUJD==", "ABC"},           // extra padding
        {"QUJD=", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},               // padding left out
        {"QQ", "A"},
        {"QU=JD", "A"},              // "=" in the middle: decoding stops there
        {"Zg==Zg==", "f"},
        {"=QUJD", ""},
        {"QUJDR", "ABC"},            // a last character that makes no byte is dropped
        {" Zm*9vY-mE ", "fooba"},
        {"Zm9v\r\nYmFy!!", "foobar"},
    };
    for (const auto& c : cases) {
        const auto decoded = Base64Decode(c.in);
        ASSERT_TRUE(decoded) << c.in;
        EXPECT_EQ(*decoded, c.out) << c.in;
    }
}

TEST(Base64Decode, RefusesTextWhoseOnlyBase64IsOneCharacter) {
    for (const char* in : {"R", " R= ", "R==QUJD", "*R*"}) EXPECT_FALSE(Base64Decode(in)) << in;
}

TEST(Base64Encode, LargeDataSpanningSeveralCoderCallsRoundTrips) {
    // Longer than one call of the underlying coder, and not a multiple of three:
    // a seam in the wrong place would put padding in the middle.
    std::string bytes(7u * 1024 * 1024 + 1, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('='), text.size() - 1);
    const auto decoded = Base64Decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == bytes);
}
