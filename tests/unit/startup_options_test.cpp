/*
 * Feeds tables of inputs to the start-up parsers and compares each result with a fixed
 * expectation. Arguments, variable and URL are passed in as plain values, so a case needs nothing
 * from the real command line.
 */
#include "engine/startup_options.h"

#include <gtest/gtest.h>

TEST(IsHeadlessMode, SwitchesAreTrimmedAndCaseBlind) {
    const struct {
        std::vector<std::string> arguments;
        // Null means unset. Unlike the switches, the variable is not trimmed: "1" turns the mode
        // on, " 1" does not.
        const char* variable;
        bool headless;
    } cases[] = {
        {{"--headless"}, nullptr, true},
        {{"--HEADLESS-Server"}, nullptr, true},
        {{"  --server-only "}, nullptr, true},
        {{"other", "--Headless"}, nullptr, true},
        {{"--headless=1"}, nullptr, false},
        {{"--headlessx"}, nullptr, false},
        {{}, nullptr, false},
        {{}, "1", true},
        {{}, " 1", false},
        {{}, "true", false},
        {{}, "yes", false},
        {{}, "0", false},
        {{"--headless"}, "0", true},
    };
    for (const auto& c : cases) {
        // front() on an empty vector is undefined and a null pointer must not be streamed, hence
        // both checks in the label.
        EXPECT_EQ(IsHeadlessMode(c.arguments, c.variable), c.headless)
            << (c.arguments.empty() ? "" : c.arguments.front()) << " / " << (c.variable ? c.variable : "unset");
    }
}

TEST(ParsePortFromUrl, ReadsThePortOrFallsBack) {
    const struct {
        const char* url;
        // The loop passes 19000 as the fallback. 70000 must give that, not 4464, which is what
        // narrowing it to 16 bits would leave.
        uint16_t port;
    } cases[] = {
        {"http://127.0.0.1:8080/path/x", 8080},
        {"http://127.0.0.1:19032/", 19032},
        {"http://127.0.0.1:70000/", 19000},
        {"no colon at all", 19000},
        {"http://127.0.0.1/", 19000},
        {"http://127.0.0.1:0/", 19000},
        {"http://127.0.0.1:abc/", 19000},
        {"http://127.0.0.1: 81 /", 81},
        {"localhost:65535", 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePortFromUrl(c.url, 19000), c.port) << c.url;
}

// Headless switches and blanks are passed over, and the first other argument decides: "--version"
// before "--bogus" answers, "music.mp3" before "--help" is refused.
TEST(ParseCommandLine, KnownSwitchesRunOrAnswerAndAnythingElseIsRefused) {
    const struct {
        std::vector<std::string> arguments;
        StartupAction action;
        bool headless;
        const char* refused;
    } cases[] = {
        {{}, StartupAction::Run, false, ""},
        {{" --Headless ", ""}, StartupAction::Run, true, ""},
        {{"--server-only", "--help"}, StartupAction::ShowHelp, true, ""},
        {{"-h"}, StartupAction::ShowHelp, false, ""},
        {{"--VERSION"}, StartupAction::ShowVersion, false, ""},
        {{"--headless", "--port=80"}, StartupAction::RefuseArguments, true, "--port=80"},
        {{"music.mp3", "--help"}, StartupAction::RefuseArguments, false, "music.mp3"},
        {{"--version", "--bogus"}, StartupAction::ShowVersion, false, ""},
    };
    for (const auto& c : cases) {
        const StartupCommand command = ParseCommandLine(c.arguments, nullptr);
        const std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(command.action, c.action) << label;
        EXPECT_EQ(command.headless, c.headless) << label;
        EXPECT_EQ(command.refused, c.refused) << label;
    }
    // The variable counts even when there are no arguments.
    EXPECT_TRUE(ParseCommandLine({}, "1").headless);
}
