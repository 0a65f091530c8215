/*
 * Pins down the edge cases of the shared helpers for URL decoding, text and time stamps, mostly as
 * tables of input and expected output.
 */
#include "common/text.h"
#include "common/time_format.h"
#include "common/url_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PercentDecode, DecodesValidEscapesAndKeepsBrokenOnes) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a+b", "a b"},     {"%41", "A"},     {"%4", "%4"},       {"%", "%"},       {"%zz", "%zz"},
        {"%%41", "%A"},     {"x%2", "x%2"},   {"%e2%82%ac", "\xE2\x82\xAC"},    {"%2B", "+"},
    };
    // In "%%41" the first % has no two hex digits after it and stays; decoding resumes at the next
    // character, so %41 still becomes "A".
    for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.in), std::string(c.out)) << c.in;
    // The decoded text begins with a NUL, so the expected string needs an explicit length.
    EXPECT_EQ(PercentDecode("%00a"), std::string("\0a", 2));
}

TEST(QueryParam, FindsTheFirstMatchingPiece) {
    const struct {
        const char* query;
        const char* name;
        const char* value;
    } cases[] = {
        {"q=rock&limit=5", "limit", "5"},
        {"q=one&q=two", "q", "one"},
        {"%20Q%20=x", "q", "x"},           // keys are decoded, trimmed and lower-cased
        {"q=%20a+b%20", "q", " a b "},     // values are decoded but not trimmed
        {"=x&q=y", "q", "y"},              // a piece starting with "=" is skipped
        {"q&q=z", "q", "z"},               // a piece without "=" is skipped
        {"q==a", "q", "=a"},
        {"   ", "q", ""},
        {"a=1;q=2", "q", ""},              // only "&" separates
        {"Q=upper", "Q", "upper"},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryParam(c.query, c.name), c.value) << c.query;
}

TEST(TextHelpers, TrimAndCaseTouchOnlyWhatTheySay) {
    // Trim removes control characters such as \x01 as well as blanks, but leaves inner spaces
    // alone.
    EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
    // Bytes outside ASCII pass through unchanged, which keeps UTF-8 letters whole.
    EXPECT_EQ(ToLowerAscii("ÀBC"), "Àbc");
    EXPECT_EQ(ToUpperAscii("abc-é"), "ABC-é");
    EXPECT_TRUE(EqualsIgnoreCase("Rock", "rOCK"));
    EXPECT_FALSE(EqualsIgnoreCase("Rock", "Rocks"));
}

TEST(TimeFormat, WritesTheEnginePatterns) {
    // The patterns are written in local time, so the zone is fixed first; tzset makes the C
    // library take it up.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto moment = std::chrono::system_clock::from_time_t(1714572189) + std::chrono::milliseconds(7);
    EXPECT_EQ(FormatLocalTime(moment, kDateTimePattern), "2024-05-01 14:03:09");
    EXPECT_EQ(FormatLocalTime(moment, kDateTimeMinutesPattern), "2024-05-01 14:03");
    EXPECT_EQ(FormatLocalTime(moment, kFileStampPattern), "20240501_140309");
    EXPECT_EQ(FormatLocalTime(moment, kCompactStampPattern), "20240501140309");
    // The 7 milliseconds are padded to three digits, which keeps these stamps equally long and
    // sortable as text.
    EXPECT_EQ(FormatLocalTime(moment, kCompactStampMillisPattern), "20240501140309007");
}
