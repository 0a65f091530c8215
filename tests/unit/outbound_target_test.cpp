/*
 * Checks the rules that decide where an outgoing call may go, without sending anything. An address
 * is split into host and port, the host is turned into IP addresses, and these are compared with
 * this computer's own under a policy. An allowed target carries the one address to connect to, and
 * the curl arguments pin that address so that a second lookup cannot lead elsewhere.
 * FollowRedirects repeats the check for each hop, with a small function taking the place of the
 * real fetch. Where a test needs fixed name lookups, it puts its own resolver into the policy.
 */
#include "platform/curl_tool.h"
#include "platform/outbound_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Everything else keeps its default, including the resolver, which a test replaces when it needs
// known answers.
OutboundPolicy RemoteClient() {
    OutboundPolicy policy;
    policy.refuseThisComputer = true;
    return policy;
}

// An address of this computer that is not loopback, when it has one.
std::string OwnInterfaceAddress() {
    for (const std::string& address : ThisComputersAddresses())
        if (!IsLoopbackOrUnspecified(address)) return address;
    // A machine with nothing but loopback ends here. Callers test for the empty string and leave
    // out their check of an own address.
    return {};
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

TEST(WebAddressParts, HostAndPortAsCurlReadsThem) {
    const struct {
        const char* url;
        const char* host;
        uint16_t port;
        bool literal;
    } cases[] = {
        {"  http://Example.COM/feed  ", "example.com", 80, false},
        {"https://user:pw@example.com:8443/x?y#z", "example.com", 8443, false},
        {"http://[::ffff:127.0.0.1]:8080/", "::ffff:127.0.0.1", 8080, true},
        {"http://2130706433/", "2130706433", 80, false},
        {"https://localhost./", "localhost.", 443, false},
        {"http://a.example:/path", "a.example", 80, false},
    };
    for (const auto& c : cases) {
        const auto parts = ParseWebAddress(c.url);
        ASSERT_TRUE(parts.has_value()) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(parts->hostIsLiteral, c.literal) << c.url;
    }
    // In order: a foreign scheme, no host, a blank and a backslash in the host part, a port above
    // 65535, a port with a letter, an unclosed bracket, and text between the bracket and the
    // slash.
    for (const char* refused : {"ftp://a.example/", "http://", "http://a b.example/", "http://a.example\\@b.example/",
                                "http://a.example:99999/", "http://a.example:8x/", "http://[::1/", "http://[::1]x/"})
        EXPECT_FALSE(ParseWebAddress(refused).has_value()) << refused;
}

TEST(WebAddressParts, CredentialsAreDroppedOnlyFromTheAuthority) {
    // The authority ends at the first slash after the scheme, so the "@" in the query is not
    // mistaken for the end of credentials.
    EXPECT_EQ(WithoutUserInfo("https://user:pw@a.example/p?q=x@y"), "https://a.example/p?q=x@y");
    EXPECT_EQ(WithoutUserInfo("https://a.example/p?q=x@y"), "https://a.example/p?q=x@y");
    // The port is written out even when it is the default, so addresses with and without ":80"
    // give the same origin.
    EXPECT_EQ(OriginOf(*ParseWebAddress("HTTP://A.example/x")), "http://a.example:80");
}

TEST(ThisComputer, EveryFormOfLoopbackUnspecifiedAndOwnAddressIsRecognised) {
    // The whole 127.x.x.x range is loopback, not just 127.0.0.1. IPv4 addresses inside IPv6 count
    // in both spellings: 7f00:1 is the bytes 7f 00 00 01, thus 127.0.0.1. Brackets and a zone such
    // as "%lo" do not get in the way.
    for (const char* address : {"127.0.0.1", "127.8.9.10", "0.0.0.0", "::1", "::", "::ffff:127.0.0.1", "::ffff:7f00:1",
                                "::127.0.0.1", "[::1]", "::1%lo"})
        EXPECT_TRUE(IsThisComputersAddress(address)) << address;
    // Text that is not an address gives false, so a false result does not prove that the input was
    // a valid address.
    for (const char* address : {"192.0.2.10", "8.8.8.8", "2001:db8::1", "::ffff:192.0.2.10", "not an address", ""})
        EXPECT_FALSE(IsThisComputersAddress(address)) << address;
    if (const std::string own = OwnInterfaceAddress(); !own.empty()) {
        EXPECT_TRUE(IsThisComputersAddress(own)) << own;
    }
}

TEST(ThisComputer, RemoteClientsAreThoseOfOtherMachines) {
    ::unsetenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE");
    EXPECT_FALSE(IsRemoteClient("127.0.0.1"));
    EXPECT_TRUE(IsRemoteClient("192.0.2.77"));
    // A client without a known address counts as remote and so falls under the stricter policy.
    EXPECT_TRUE(IsRemoteClient(""));
    if (const std::string own = OwnInterfaceAddress(); !own.empty()) {
        EXPECT_FALSE(IsRemoteClient(own)) << own;
    }

    ::setenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE", "1", 1);
    // With the variable set, even loopback clients count as remote. The last check shows that
    // removing it takes effect at once, so the setting is not remembered between calls.
    EXPECT_TRUE(IsRemoteClient("127.0.0.1"));
    EXPECT_TRUE(PolicyForClient("127.0.0.1").refuseThisComputer);
    ::unsetenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE");
    EXPECT_FALSE(PolicyForClient("127.0.0.1").refuseThisComputer);
}

TEST(CheckTarget, EveryHostFormOfThisComputerIsRefusedForARemoteClientOnly) {
    for (const char* url : {"http://127.0.0.1:631/", "http://2130706433/", "http://0177.0.0.1/", "http://0x7f.1/",
                            "http://localhost./", "http://LOCALHOST/", "http://printer.localhost/", "http://[::1]/",
                            "http://[::ffff:127.0.0.1]:8080/", "http://0.0.0.0/", "http://[::]/",
                            "http://user@127.0.0.1/"}) {
        CheckedTarget target;
        EXPECT_EQ(CheckTarget(url, RemoteClient(), target), TargetCheck::Refused) << url;
        // The same address passes under the default policy, so the refusal above comes from the
        // policy and not from the way the address is written.
        EXPECT_EQ(CheckTarget(url, OutboundPolicy{}, target), TargetCheck::Allowed) << url;
        EXPECT_TRUE(IsLoopbackOrUnspecified(target.connectAddress)) << url << " -> " << target.connectAddress;
    }
    if (const std::string own = OwnInterfaceAddress(); !own.empty()) {
        CheckedTarget target;
        // An IPv6 address needs brackets in a URL, as its colons would otherwise read as the start
        // of a port.
        const std::string url = own.find(':') == std::string::npos ? "http://" + own + "/" : "http://[" + own + "]/";
        EXPECT_EQ(CheckTarget(url, RemoteClient(), target), TargetCheck::Refused) << url;
    }
}

TEST(CheckTarget, OtherMachinesStayReachableAndEveryAddressOfANameCounts) {
    CheckedTarget target;
    ASSERT_EQ(CheckTarget("  http://192.0.2.10:8080/feed.xml ", RemoteClient(), target), TargetCheck::Allowed);
    EXPECT_EQ(target.url, "http://192.0.2.10:8080/feed.xml");
    EXPECT_EQ(target.connectAddress, "192.0.2.10");

    OutboundPolicy policy = RemoteClient();
    // One address of this computer among several is enough to refuse a name, hence the mixed pair.
    // An empty list means that the lookup found nothing, which is reported as Unresolved and not
    // as Refused.
    policy.resolve = [](const std::string& host) -> std::vector<std::string> {
        if (host == "mixed.example") return {"192.0.2.20", "127.0.0.1"};
        if (host == "nas.example") return {"192.0.2.30", "2001:db8::30"};
        return {};
    };
    EXPECT_EQ(CheckTarget("http://mixed.example/", policy, target), TargetCheck::Refused);
    EXPECT_EQ(CheckTarget("http://nowhere.example/", policy, target), TargetCheck::Unresolved);
    ASSERT_EQ(CheckTarget("http://nas.example/", policy, target), TargetCheck::Allowed);
    // Of several allowed addresses, the first one listed is used.
    EXPECT_EQ(target.connectAddress, "192.0.2.30");
    EXPECT_EQ(CheckTarget("file:///etc/passwd", policy, target), TargetCheck::NotWebAddress);
    EXPECT_EQ(CheckTarget("http://[not-an-address]/", policy, target), TargetCheck::NotWebAddress);
}

TEST(CurlCommand, PinsTheCheckedAddressAndLeavesRedirectsToTheEngine) {
    CheckedTarget named;
    // curl would expand [1-9] into nine addresses. The expected "--globoff" makes it take the
    // brackets literally.
    named.url = "https://feeds.example/a[1-9].xml";
    named.parts = *ParseWebAddress(named.url);
    named.connectAddress = "2001:db8::5";
    const auto command = CurlCommand({"-sS", "-A", "agent"}, named);
    // "-q" works only as curl's first argument, so the caller's own arguments come after it. In
    // "--connect-to" the two empty fields match any host and any port, so "::[2001:db8::5]:443"
    // sends every connection to that address on port 443.
    EXPECT_EQ(command, (std::vector<std::string>{"-q", "-sS", "-A", "agent", "--globoff", "--proto", "=http,https",
                                                 "--proto-redir", "=http,https", "--resolve",
                                                 "feeds.example:443:[2001:db8::5]", "--connect-to",
                                                 "::[2001:db8::5]:443", "--url", "https://feeds.example/a[1-9].xml"}));

    // An address literal cannot be named in --resolve; --connect-to pins it all the same.
    CheckedTarget literal;
    literal.url = "http://[::ffff:192.0.2.1]:81/";
    literal.parts = *ParseWebAddress(literal.url);
    literal.connectAddress = "::ffff:192.0.2.1";
    const auto pinned = CurlCommand({}, literal);
    EXPECT_FALSE(Contains(pinned, "--resolve"));
    EXPECT_TRUE(Contains(pinned, "::[::ffff:192.0.2.1]:81"));
    // Without "-L" curl stops at a redirect, which gives FollowRedirects the chance to check the
    // next address first.
    EXPECT_FALSE(Contains(pinned, "-L"));
}

TEST(CurlWriteOut, SeparatesBodyRedirectAndStatus) {
    // The markers are taken from the end, so one inside the body stays part of it. Output without
    // a marker is all body with status 200, while a marker followed by something other than a
    // number gives 0.
    const struct {
        const char* output;
        const char* body;
        const char* location;
        int status;
    } cases[] = {
        {"<rss/>\n__ORV_REDIRECT__:\n__ORV_CODE__:200", "<rss/>", "", 200},
        {"moved\n__ORV_REDIRECT__:http://b.example/x\n__ORV_CODE__:302", "moved", "http://b.example/x", 302},
        {"a __ORV_CODE__:500 b\n__ORV_REDIRECT__:\n__ORV_CODE__:404", "a __ORV_CODE__:500 b", "", 404},
        {"no marker", "no marker", "", 200},
        {"x\n__ORV_CODE__:abc", "x", "", 0},
    };
    for (const auto& c : cases) {
        const CurlWriteOut split = SplitWriteOut(c.output);
        EXPECT_EQ(split.body, c.body) << c.output;
        EXPECT_EQ(split.location, c.location) << c.output;
        EXPECT_EQ(split.status, c.status) << c.output;
    }
}

TEST(FollowRedirects, ChecksEveryHopAndStopsAfterFive) {
    OutboundPolicy policy = RemoteClient();
    policy.resolve = [](const std::string& host) -> std::vector<std::string> {
        if (host == "private.example") return {"127.0.0.1"};
        return {"192.0.2.40"};
    };
    std::vector<std::string> visited;
    std::vector<bool> sameOrigin;
    // Clears both records and returns a fetch function that answers visit n with redirect n, then
    // with an empty string, which ends the walk. It holds its own copy of the redirects but refers
    // to the shared records, so the test can read them afterwards.
    auto hops = [&](std::vector<std::string> redirects) {
        visited.clear();
        sameOrigin.clear();
        return [&, redirects](const CheckedTarget& target, bool same) -> std::string {
            visited.push_back(target.url);
            sameOrigin.push_back(same);
            return visited.size() <= redirects.size() ? redirects[visited.size() - 1] : "";
        };
    };

    // Credentials in a redirect survive on the same origin and are removed on the way to
    // b.example, which also turns sameOrigin to false.
    EXPECT_EQ(FollowRedirects("http://user:pw@a.example/1", policy,
                              hops({"http://user:pw@a.example/2", "https://user:pw@b.example/3"})),
              FollowEnd::Done);
    EXPECT_EQ(visited, (std::vector<std::string>{"http://user:pw@a.example/1", "http://user:pw@a.example/2",
                                                 "https://b.example/3"}));
    EXPECT_EQ(sameOrigin, (std::vector<bool>{true, true, false}));

    EXPECT_EQ(FollowRedirects("http://a.example/", policy, hops({"http://private.example:631/"})), FollowEnd::Refused);
    // The refused hop was never fetched: the check comes before the visit.
    EXPECT_EQ(visited.size(), 1u);
    EXPECT_EQ(FollowRedirects("http://a.example/", policy, hops({"file:///etc/passwd"})), FollowEnd::NotWebAddress);

    // Five redirects make six visits and end normally. A sixth redirect is turned down before it
    // is fetched, so the number of visits is six in both runs.
    const std::vector<std::string> loop(6, "http://a.example/again");
    EXPECT_EQ(FollowRedirects("http://a.example/", policy, hops(std::vector<std::string>(loop.begin(), loop.begin() + 5))),
              FollowEnd::Done);
    EXPECT_EQ(visited.size(), 6u);
    EXPECT_EQ(FollowRedirects("http://a.example/", policy, hops(loop)), FollowEnd::TooManyRedirects);
    EXPECT_EQ(visited.size(), 6u);
}
