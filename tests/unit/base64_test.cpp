#include "common/base64.h"

#include <gtest/gtest.h>

TEST(Base64DecodeLenient, DecodesStandardAndSloppyText) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},           {"Zg==", "f"},        {"Zm8=", "fo"},       {"Zm9v", "foo"},
        {"Zm9vYg", "foob"}, {"Zm9v\nYmFy", "foobar"}, {" Zm*9vY-mE ", "fooba"}, {"Zm9vYmFy!!", "foobar"},
    };
    for (const auto& c : cases) {
        const auto decoded = Base64DecodeLenient(c.in);
        ASSERT_TRUE(decoded) << c.in;
        EXPECT_EQ(*decoded, c.out) << c.in;
    }
}

TEST(Base64DecodeLenient, RefusesWhatCannotBeBase64) {
    for (const char* in : {"Z", "Zm9vY", "=Zm9", "Zg==Zg==", "Z=g="}) EXPECT_FALSE(Base64DecodeLenient(in)) << in;
}
