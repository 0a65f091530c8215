/*
 * Tables of requests check three separate barriers against other websites reaching the engine
 * through the user's browser. One looks at the `Host` header, one at the `Origin` header, and one
 * at the `Sec-Fetch` headers together with method and path. Each row pairs an input with the
 * verdict expected.
 */
#include "music/cross_site_guard.h"

#include <gtest/gtest.h>

// A page whose own domain name resolves to this machine still sends that name as `Host`, so names
// other than `localhost` are refused whatever they resolve to. The port may be absent but must be
// numeric if given. `localhost.evil.example` shows that the whole name is compared, not its
// beginning.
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
    // Scheme, host and port all have to match. An origin without a port means the scheme's
    // default, 80 for http, and so differs from 19031. Browsers send `null` for pages without a
    // usable origin, such as sandboxed ones.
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

TEST(CrossSiteGuard, RequestsMarkedFromAnotherSiteOnlyOpenTheInterfacePage) {
    // A cross-site request passes if it is a GET navigation to the page itself, with the
    // destination `document` or not stated. Changing one of these is enough for refusal: POST to
    // `/`, an `iframe` destination or an API path. Without the site header there is nothing to
    // judge by, and the request passes.
    const struct {
        const char* method;
        const char* path;
        const char* site;  // Sec-Fetch-Site; "" for none
        const char* mode;
        const char* dest;
        bool allowed;
    } cases[] = {
        // A link on another site may open the player itself.
        {"GET", "/", "cross-site", "navigate", "document", true},
        {"GET", "/index.html", "cross-site", "navigate", "document", true},
        {"GET", "/", "cross-site", "navigate", "", true},
        // Anything else from another site is refused, navigations included.
        {"GET", "/api/media/icon", "cross-site", "navigate", "document", false},
        {"GET", "/api/media/fetch", "cross-site", "navigate", "document", false},
        {"POST", "/api/settings", "cross-site", "navigate", "document", false},
        {"POST", "/", "cross-site", "navigate", "document", false},
        {"GET", "/", "cross-site", "navigate", "iframe", false},
        {"GET", "/", "cross-site", "no-cors", "image", false},
        {"GET", "/api/state", "CROSS-SITE", "cors", "empty", false},
        // The interface itself, an address typed by the user, and clients without the header.
        {"GET", "/api/state", "same-origin", "cors", "empty", true},
        {"GET", "/api/media/icon", "none", "navigate", "document", true},
        {"POST", "/api/settings", "", "", "", true},
    };
    for (const auto& c : cases) {
        web::Request request;
        request.method = c.method;
        request.path = c.path;
        // The same acceptable host in each row, so the verdict depends on the other fields.
        request.headers.push_back({"Host", "127.0.0.1:19031"});
        // Empty table fields leave the header out instead of sending it blank, as clients that do
        // not know these headers would.
        if (*c.site) request.headers.push_back({"Sec-Fetch-Site", c.site});
        if (*c.mode) request.headers.push_back({"Sec-Fetch-Mode", c.mode});
        if (*c.dest) request.headers.push_back({"Sec-Fetch-Dest", c.dest});
        EXPECT_EQ(IsSameSiteRequest(request, 19031), c.allowed) << c.method << " " << c.path << " " << c.site << " "
                                                                << c.mode << " " << c.dest;
    }
}
