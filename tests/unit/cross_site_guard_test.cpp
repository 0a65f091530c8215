#include "music/cross_site_guard.h"

#include <gtest/gtest.h>

TEST(CrossSiteGuard, HostMustBeAnAddressOrLocalhost) {
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:19031", true}, {"localhost", true},        {"LOCALHOST:19031", true},
        {"192.168.1.20:19031", true}, {"[::1]:19031", true},   {"evil.example", false},
        {"evil.example:19031", false}, {"localhost.evil.example", false}, {"127.0.0.1:abc", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsHostHeaderAllowed(c.host), c.allowed) << c.host;
}

TEST(CrossSiteGuard, OriginMustBeThisEngine) {
    const std::vector<std::string> addresses = {"127.0.0.1", "192.168.1.20"};
    const struct {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:19031", true},   {"http://localhost:19031", true}, {"http://192.168.1.20:19031", true},
        {"http://127.0.0.1:19032", false},  {"http://127.0.0.1", false},      {"https://127.0.0.1:19031", false},
        {"http://evil.example:19031", false}, {"http://10.0.0.9:19031", false}, {"null", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOriginAllowed(c.origin, 19031, addresses), c.allowed) << c.origin;
}
