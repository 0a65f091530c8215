/*
 * Runs TakeOutTopMember over short JSON texts with a limit of 64 and checks whether a member was
 * taken, what the edited text looks like byte for byte, and which value is told. The table covers
 * spellings, repeats and refusals, and a second test covers a value beyond the limit. After a
 * successful take, the edited text is also parsed and compared with the parsed original minus the
 * member.
 */
#include "lib/json/json_member_take.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <gtest/gtest.h>

namespace {

constexpr char kName[] = "_orvToken";

struct Case {
    const char* text;
    // Empty means the call must return nothing and leave the text as it was.
    std::optional<std::string> left;   // the text afterwards, when a member was taken out
    // Stays empty when the last value is not a string: "T1" followed by 5 removes both members but
    // tells nothing.
    std::optional<std::string> value;  // the value told
};

}  // namespace

TEST(TakeOutTopMember, TakesEveryTopLevelSpellingOutInPlaceAndTellsTheLastValue) {
    const Case cases[] = {
        {R"({"_orvToken":"T1"})", "{}", "T1"},
        {R"({"a":1,"_orvToken":"T1","b":[1,{"c":"}"}]})", R"({"a":1,"b":[1,{"c":"}"}]})", "T1"},
        {R"(  { "a" : "x\"y" ,  "_orvToken" : " T1 " } )", R"(  {"a" : "x\"y"} )", " T1 "},
        {R"({"\u005forvToken":"T1","a":true})", R"({"a":true})", "T1"},
        {R"({"\u005f\u006f\u0072\u0076\u0054\u006f\u006b\u0065\u006e":"T\u0031"})", "{}", "T1"},
        {R"({"_orvToken":"first","a":null,"_orvToken":"last"})", R"({"a":null})", "last"},
        {R"({"_orvToken":"T1","_orvToken":5})", "{}", std::nullopt},
        {R"({"_orvToken":{"_orvToken":"T1"}})", "{}", std::nullopt},
        {R"({"_orvTokens":"T1","_orvToke":"T2"})", std::nullopt, std::nullopt},
        {R"({"x":{"_orvToken":"T1"}})", std::nullopt, std::nullopt},
        {R"([{"_orvToken":"T1"}])", std::nullopt, std::nullopt},
        {R"({"_orvToken":"T1")", std::nullopt, std::nullopt},
        {R"({"_orvToken":"T1"} x)", std::nullopt, std::nullopt},
        {R"({"_orvToken":"T1",})", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        const auto taken = TakeOutTopMember(text, kName, 64);
        EXPECT_EQ(taken.has_value(), c.left.has_value()) << c.text;
        EXPECT_EQ(text, c.left.value_or(c.text)) << c.text;
        if (taken) EXPECT_EQ(taken->text, c.value) << c.text;
        // Whatever is left reads as the parsed object without the member.
        if (taken) {
            // Parses the original text, since `text` has already been edited in place.
            auto expected = ParseJsonObject(c.text);
            ASSERT_TRUE(expected);
            expected->erase(kName);
            EXPECT_EQ(ParseJsonObject(text), expected) << c.text;
        }
    }
}

TEST(TakeOutTopMember, ALongValueIsTakenOutButNotTold) {
    // The value has 100 letters, above the 64 passed below, so removal must not depend on the
    // value being short enough to tell.
    std::string text = R"({"_orvToken":")" + std::string(100, 'A') + R"(","a":1})";
    const auto taken = TakeOutTopMember(text, kName, 64);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, std::nullopt);
    EXPECT_EQ(text, R"({"a":1})");
}
