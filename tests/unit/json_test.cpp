/*
 * Pins the JSON writer, reader and stream rewriter to exact results on hand-picked texts. The
 * writer cases fix number forms, escaping, UTF-8 repair and layout; the reader cases fix
 * strictness, the depth limit and what the getters do with a wrong type. The rewriter cases
 * compare with literal text and, in places, with JsonText(*ParseJson(text)), which ties the
 * streaming path to the plain one. The tests share no state and can run in any order.
 */
#include "lib/json/json_reader.h"
#include "lib/json/json_stream_rewriter.h"
#include "lib/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json = boost::json;

TEST(JsonWriter, NumbersTakeTheirShortestPlainForm) {
    // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits to read back
    // unchanged. Negative zero loses its sign, 1e-7 is still written out while 1.5e-8 takes an
    // exponent, and NaN and infinity become null because JSON has no form for them.
    const struct {
        double number;
        const char* text;
    } cases[] = {
        {0.85, "0.85"}, {6.0, "6"}, {1500.0, "1500"}, {-1.0, "-1"}, {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"}, {1e-7, "0.0000001"}, {1e21, "1e+21"}, {1.5e-8, "1.5e-8"}, {123456789012.5, "123456789012.5"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonText(json::value(c.number)), c.text) << c.text;
    EXPECT_EQ(JsonText(json::value(int64_t{-42})), "-42");
    // Must not pass through a double, which cannot hold this value and would round it up to
    // 18446744073709551616.
    EXPECT_EQ(JsonText(json::value(uint64_t{18446744073709551615ull})), "18446744073709551615");
}

TEST(JsonWriter, EscapesControlCharactersButNotTheSlash) {
    EXPECT_EQ(JsonQuote("a/b \"q\" \\ \n\t\x01\x7f"), R"("a/b \"q\" \\ \n\t\u0001)" "\x7f\"");
    EXPECT_EQ(JsonQuote("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"), "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\"");
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacters) {
    // Built from separate pieces because a hex escape takes in every hex digit that follows:
    // "\xFFb" would be read as one number.
    const std::string broken = std::string("a\xFF") + "b\xC3" + "\xED\xA0\x80";  // stray byte, cut sequence, surrogate
    const std::string text = JsonQuote(broken);
    // One replacement for each bad byte: one for FF before the b, then four for C3, ED, A0 and 80.
    EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // The reader refuses invalid UTF-8, so parsing succeeds just because the writer repaired the
    // text.
    EXPECT_TRUE(ParseJson(text).has_value());
}

TEST(JsonWriter, CompactAndIndentedKeepMemberOrder) {
    const auto value = ParseJson(R"({"z":1,"a":[true,null,{}],"m":{"k":[]},"e":"x"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(JsonText(*value), R"({"z":1,"a":[true,null,{}],"m":{"k":[]},"e":"x"})");
    // Empty arrays and objects stay on one line, while those with content put each entry on its
    // own.
    EXPECT_EQ(JsonTextIndented(*value),
              "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    {}\n  ],\n  \"m\": {\n    \"k\": []\n  },\n"
              "  \"e\": \"x\"\n}");
}

TEST(JsonReader, ParsesStrictlyAndDeeply) {
    EXPECT_FALSE(ParseJson("{\"a\":1,}"));
    EXPECT_FALSE(ParseJson("\"\xFF\""));
    EXPECT_FALSE(ParseJson(""));
    // nested(2) gives "[[]]", so the argument is the exact nesting depth.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth)));
    EXPECT_FALSE(ParseJson(nested(kMaxJsonDepth + 1)));
    std::string rewritten;
    // The rewriter has to share the parser's limit; otherwise a document accepted on one path
    // would be refused on the other.
    EXPECT_TRUE(RewriteJson(nested(kMaxJsonDepth), rewritten));
    EXPECT_FALSE(RewriteJson(nested(kMaxJsonDepth + 1), rewritten));
    std::string error;
    EXPECT_FALSE(ParseJson("[1,", {}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(JsonReader, ParseJsonObjectAcceptsOnlyObjects) {
    EXPECT_FALSE(ParseJsonObject(""));
    EXPECT_FALSE(ParseJsonObject("   "));
    EXPECT_FALSE(ParseJsonObject("[1]"));
    EXPECT_FALSE(ParseJsonObject("{\"a\":"));
    EXPECT_FALSE(ParseJsonObject("\"text\""));
    const auto object = ParseJsonObject(" {\"a\":1} ");
    ASSERT_TRUE(object);
    EXPECT_EQ(GetInt(*object, "a", 0), 1);
}

TEST(JsonReader, GettersTreatTheWrongTypeAsMissing) {
    // Wrong types give the fallback, but numbers convert where they can: 2.5 read as an integer is
    // cut to 2, and 5 reads as 5.0. 1e30 does not fit an integer, so its fallback 3 comes back,
    // and the number 5 does not count as a boolean.
    const auto object = ParseJsonObject(R"({"s":"  hi  ","n":5,"d":2.5,"b":true,"o":{},"a":[],"big":1e30})");
    ASSERT_TRUE(object);
    EXPECT_EQ(GetString(*object, "s"), "  hi  ");
    EXPECT_EQ(GetTrimmedString(*object, "s"), "hi");
    EXPECT_EQ(GetString(*object, "n", "fallback"), "fallback");
    EXPECT_EQ(GetInt(*object, "s", 7), 7);
    EXPECT_EQ(GetInt(*object, "d", 0), 2);
    EXPECT_EQ(GetInt(*object, "big", 3), 3);
    EXPECT_DOUBLE_EQ(GetDouble(*object, "n", 0), 5.0);
    EXPECT_TRUE(GetBool(*object, "b", false));
    EXPECT_TRUE(GetBool(*object, "n", true));
    EXPECT_NE(GetObject(*object, "o"), nullptr);
    EXPECT_EQ(GetObject(*object, "a"), nullptr);
    EXPECT_NE(GetArray(*object, "a"), nullptr);
    EXPECT_EQ(GetArray(*object, "missing"), nullptr);
}

TEST(JsonStreamRewriter, MatchesTheDocumentWriterInAnyChunking) {
    // Listed members go from objects in the root array, even inside a further array, as "phone"
    // shows. An object held by another object's member keeps its own, so inner.email stays.
    const std::string text =
        R"( [ {"id":"a","email":"x","n":1.50,"big":18446744073709551615,"neg":-3,"t":[true,false,null]},)"
        R"( [{"phone":{"deep":1},"keep":"\u00e9\/\n"}], {"inner":{"email":"kept"},"artist_email":["gone"]}, 2e3 ] )";
    const std::string expected =
        R"([{"id":"a","n":1.5,"big":18446744073709551615,"neg":-3,"t":[true,false,null]},)"
        R"([{"keep":"é/\n"}],{"inner":{"email":"kept"}},2000])";
    for (const size_t chunk : {size_t(1), size_t(3), size_t(7), text.size()}) {
        std::string out = "prefix:";
        JsonStreamRewriter rewriter(out, {"email", "phone", "artist_email"});
        for (size_t at = 0; at < text.size(); at += chunk) ASSERT_TRUE(rewriter.Write(std::string_view(text).substr(at, chunk)));
        ASSERT_TRUE(rewriter.Finish());
        EXPECT_EQ(out, "prefix:" + expected) << "chunk " << chunk;
    }
    std::string plain;
    ASSERT_TRUE(RewriteJson(text, plain));
    EXPECT_EQ(plain, JsonText(*ParseJson(text)));
}

TEST(JsonStreamRewriter, InvalidTextLeavesTheOutputAsItWas) {
    // "[1] [2]" and {"a":1}x start with a complete value, so the failure is known just after it,
    // and anything written for that value has to be withdrawn.
    for (const char* text : {"", "   ", "{\"a\":", "[1,]", "[1] [2]", "{\"a\":1}x", "\"\xFF\""}) {
        std::string out = "kept";
        EXPECT_FALSE(RewriteJson(text, out, {"email"})) << text;
        EXPECT_EQ(out, "kept") << text;
    }
    std::string out;
    ASSERT_TRUE(RewriteJson(R"({"email":"root objects lose it too","a":{"email":"not nested ones"}})", out, {"email"}));
    EXPECT_EQ(out, R"({"a":{"email":"not nested ones"}})");
}

TEST(JsonStreamRewriter, RepeatedMembersKeepTheirFirstPlaceAndLastValue) {
    const struct {
        const char* text;
        const char* rewritten;
    } cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":1,"b":2,"a":{"c":[1,{"d":1,"d":"x"}]},"b":[],"e":0})", R"({"a":{"c":[1,{"d":"x"}]},"b":[],"e":0})"},
        {R"([{"id":"1","email":"x","title":"t","email":"y"},{"id":1,"id":2}])", R"([{"id":"1","title":"t"},{"id":2}])"},
        {R"({"a":[1,2,3],"a":null,"a":"last"})", R"({"a":"last"})"},
        {R"({"\u0061":1,"a":2})", R"({"a":2})"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        ASSERT_TRUE(RewriteJson(c.text, out, {"email"})) << c.text;
        EXPECT_EQ(out, std::string("x") + c.rewritten) << c.text;
    }
    // Many members take the hashed lookup.
    std::string text = "{", expected = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (int i = 0; i < 40; ++i) expected += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":" + std::to_string(i % 3 ? i : -i);
    // Repeats every third name with the negated number, so k3 must keep its place between k2 and
    // k4 but read -3. For k0 nothing changes, as -0 is 0 for an int.
    for (int i = 0; i < 40; i += 3) text += "\"k" + std::to_string(i) + "\":" + std::to_string(-i) + ",";
    // Turns the trailing comma into the closing brace.
    text.back() = '}';
    std::string out;
    ASSERT_TRUE(RewriteJson(text, out));
    EXPECT_EQ(out, expected + "}");
    EXPECT_EQ(out, JsonText(*ParseJson(text)));
}
