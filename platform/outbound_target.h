#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where an outbound web call goes, decided by the engine before curl runs: the
// address is parsed, its host resolved here, and curl is then made to connect
// to exactly the address that was checked.

// An http(s) address split into its parts. `host` is lower-case and without the
// brackets of an IPv6 literal; `port` is the explicit one or the scheme's.
struct WebAddress {
    std::string scheme;  // "http" or "https"
    std::string userInfo;
    std::string host;
    uint16_t port = 0;
    bool hostIsLiteral = false;  // an IPv6 literal in brackets
};

// The parts of a trimmed http(s) address; none for anything else, or for an
// address whose authority holds blanks, control characters or backslashes.
std::optional<WebAddress> ParseWebAddress(std::string_view url);

// "scheme://host:port": calls to the same origin may share credentials.
std::string OriginOf(const WebAddress& address);

// The address without a "user:password@" part.
std::string WithoutUserInfo(std::string_view url);

// True for loopback (127.0.0.0/8, ::1), unspecified (0.0.0.0/8, ::) and their
// IPv4-mapped and IPv4-compatible IPv6 forms. False for text that is no address.
bool IsLoopbackOrUnspecified(const std::string& address);

// The addresses of this computer's interfaces (IPv4 and IPv6), in numeric form.
std::vector<std::string> ThisComputersAddresses();

// True when connecting to `address` reaches this computer: loopback,
// unspecified, or one of its own interface addresses (any textual form).
bool IsThisComputersAddress(const std::string& address);

// True when a request from `peerAddress` comes from another machine. Loopback
// peers count as remote when ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE is "1" (tests only).
bool IsRemoteClient(const std::string& peerAddress);

// The numeric addresses a host name resolves to, in the system's order. Every
// name ending in "localhost" (a trailing dot aside) resolves to loopback only.
std::vector<std::string> ResolveHostAddresses(const std::string& host);

// How the targets of one call are checked. Tests replace the resolver and the
// classifier; the engine uses the system's.
struct OutboundPolicy {
    bool refuseThisComputer = false;  // set for requests from other machines
    std::function<std::vector<std::string>(const std::string& host)> resolve;
    std::function<bool(const std::string& address)> isThisComputer;
};

// The policy for a request that arrived from `peerAddress`, with the seams of `base`.
OutboundPolicy PolicyForClient(const std::string& peerAddress, OutboundPolicy base = {});

enum class TargetCheck {
    Allowed,
    NotWebAddress,  // not http(s), or an authority that cannot be read safely
    Unresolved,     // the host has no address
    Refused,        // the host is this computer and the policy refuses that
};

// One hop's destination: the address curl is given and the numeric address it must connect to.
struct CheckedTarget {
    std::string url;
    WebAddress parts;
    std::string connectAddress;
};

TargetCheck CheckTarget(std::string_view url, const OutboundPolicy& policy, CheckedTarget& target);
