/*
 * Decides whether an http(s) URL may be called and which numeric address the call has to use.
 * CheckTarget splits the URL, turns its host into addresses, compares them with this computer's
 * own when the policy asks for it, and fills the target only when the call is allowed. Comparisons
 * use a 16-byte form instead of text, so different spellings of one address match. PolicyForClient
 * derives the refusal from the peer's address, so it has to run before CheckTarget.
 */
#include "platform/outbound_target.h"

#include "common/text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Every address as 16 bytes: IPv4 in its IPv4-mapped IPv6 form.
using Address16 = std::array<unsigned char, 16>;

std::optional<Address16> FromIPv4(const in_addr& address) {
    Address16 bytes{};
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &address, 4);
    return bytes;
}

std::optional<Address16> ParseNumeric(std::string text) {
    // inet_pton rejects a scope suffix, so it is cut first: fe80::1%eth0 is read as fe80::1.
    if (const size_t scope = text.find('%'); scope != std::string::npos) text.resize(scope);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return FromIPv4(v4);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
    Address16 bytes{};
    std::memcpy(bytes.data(), &v6, 16);
    return bytes;
}

// Families other than IPv4 and IPv6, such as the link-layer entries getifaddrs lists on Linux,
// leave the buffer zeroed and give an empty string, which the callers skip.
std::string NumericText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

bool IsLoopbackOrUnspecified(const Address16& bytes) {
    const auto zeros = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    // IPv4 itself (mapped ::ffff:a.b.c.d) and the IPv4-compatible ::a.b.c.d,
    // which also covers :: and ::1.
    const bool carriesIPv4 = zeros(10) && ((bytes[10] == 0xff && bytes[11] == 0xff) || (bytes[10] == 0 && bytes[11] == 0));
    return carriesIPv4 && (bytes[12] == 127 || bytes[12] == 0);
}

bool IsNameForThisComputer(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // The suffix is 10 characters long, so "app.localhost" matches while a bare ".localhost" does
    // not. The comparison is case-sensitive; hosts from ParseWebAddress are already lower-case.
    return host == "localhost" || (host.size() > 10 && host.substr(host.size() - 10) == ".localhost");
}

bool AuthorityIsReadable(std::string_view authority) {
    // Unsigned bytes let UTF-8 host names through, since values from 0x80 up would be negative in
    // a signed char and fail the first test. Backslashes are refused because some URL parsers read
    // them as slashes and would see another host.
    for (const unsigned char c : authority)
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    return !authority.empty();
}

std::optional<uint16_t> ParsePort(std::string_view text, uint16_t fallback) {
    if (text.empty()) return fallback;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "80a" fails, as do 0 and 65536. An empty text, as after
    // "host:", has already taken the fallback.
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<WebAddress> ParseWebAddress(std::string_view url) {
    url = TrimView(url);
    WebAddress parts;
    if (StartsWithIgnoreCase(url, "http://")) parts.scheme = "http";
    else if (StartsWithIgnoreCase(url, "https://")) parts.scheme = "https";
    else return std::nullopt;
    const std::string_view rest = url.substr(parts.scheme.size() + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (!AuthorityIsReadable(authority)) return std::nullopt;
    // The last '@' divides the authority: "a@b@host" gives the user info "a@b" and the host
    // "host".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // Text between the brackets is taken unchecked here; CheckTarget rejects it later if it is
        // not numeric.
        parts.host = std::string(authority.substr(1, close - 1));
        parts.hostIsLiteral = true;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        portText = after.empty() ? after : after.substr(1);
    } else {
        // Splitting at the first colon gives an unbracketed "::1" an empty host, which is rejected
        // below, and leaves "80:90" of "host:80:90" for ParsePort to refuse.
        const size_t colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (parts.host.empty()) return std::nullopt;
    LowerAsciiInPlace(parts.host);
    const auto port = ParsePort(portText, parts.scheme == "https" ? 443 : 80);
    if (!port) return std::nullopt;
    parts.port = *port;
    return parts;
}

// The port is written even when it is the scheme's default, so an https address with and without
// ":443" gives the same origin. User info is left out.
std::string OriginOf(const WebAddress& address) {
    const std::string host = address.hostIsLiteral ? "[" + address.host + "]" : address.host;
    return address.scheme + "://" + host + ":" + std::to_string(address.port);
}

std::string WithoutUserInfo(std::string_view url) {
    url = TrimView(url);
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(url);
    const size_t start = schemeEnd + 3;
    // The search for '@' stops where the authority ends, so one in a path or query stays. Text
    // without "://" comes back merely trimmed.
    const size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

bool IsLoopbackOrUnspecified(const std::string& address) {
    const auto bytes = ParseNumeric(address);
    return bytes && IsLoopbackOrUnspecified(*bytes);
}

std::vector<std::string> ThisComputersAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        if (std::string text = NumericText(entry->ifa_addr); !text.empty()) addresses.push_back(std::move(text));
    }
    ::freeifaddrs(list);
    return addresses;
}

bool IsThisComputersAddress(const std::string& address) {
    const auto bytes = ParseNumeric(address);
    if (!bytes) return false;
    // Tested first so that loopback is recognised even if the interfaces cannot be listed. The
    // list is read afresh on each call, so address changes are noticed.
    if (IsLoopbackOrUnspecified(*bytes)) return true;
    for (const std::string& own : ThisComputersAddresses())
        if (ParseNumeric(own) == bytes) return true;
    return false;
}

bool IsRemoteClient(const std::string& peerAddress) {
    const auto bytes = ParseNumeric(peerAddress);
    if (!bytes) return true;  // a peer that cannot be read is not trusted as this computer
    const char* testSetting = std::getenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE");
    // The override touches loopback peers only; others still go through the interface comparison.
    if (testSetting && std::string_view(testSetting) == "1" && IsLoopbackOrUnspecified(*bytes)) return true;
    return !IsThisComputersAddress(peerAddress);
}

std::vector<std::string> ResolveHostAddresses(const std::string& host) {
    // These names never reach the system resolver, so its configuration cannot point them
    // elsewhere.
    if (IsNameForThisComputer(host)) return {"127.0.0.1", "::1"};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_IDN;
    addrinfo* list = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next)
        if (std::string text = NumericText(entry->ai_addr); !text.empty()) addresses.push_back(std::move(text));
    ::freeaddrinfo(list);
    return addresses;
}

OutboundPolicy PolicyForClient(const std::string& peerAddress, OutboundPolicy base) {
    // Overwrites whatever `base` held in this field; its resolver and classifier are kept.
    base.refuseThisComputer = IsRemoteClient(peerAddress);
    return base;
}

TargetCheck CheckTarget(std::string_view url, const OutboundPolicy& policy, CheckedTarget& target) {
    const auto parts = ParseWebAddress(url);
    // The text is searched as given, before trimming, so a line break at either end is refused
    // too.
    if (!parts || std::string_view(url).find_first_of("\r\n") != std::string_view::npos)
        return TargetCheck::NotWebAddress;
    // A literal is checked as itself; a name as every address it has, since
    // curl could otherwise pick any of them.
    std::vector<std::string> addresses;
    // Only bracketed hosts count as literals; a dotted IPv4 host takes the resolver path below.
    if (parts->hostIsLiteral) {
        if (!ParseNumeric(parts->host)) return TargetCheck::NotWebAddress;
        addresses = {parts->host};
    }
    else if (policy.resolve) addresses = policy.resolve(parts->host);
    else addresses = ResolveHostAddresses(parts->host);
    if (addresses.empty()) return TargetCheck::Unresolved;
    if (policy.refuseThisComputer) {
        const auto& isThisComputer = policy.isThisComputer;
        for (const std::string& address : addresses)
            if (isThisComputer ? isThisComputer(address) : IsThisComputersAddress(address)) return TargetCheck::Refused;
    }
    // `target` is written only from here on, so any other result leaves it as the caller passed
    // it.
    target.url = Trim(url);
    target.parts = *parts;
    target.connectAddress = addresses.front();
    return TargetCheck::Allowed;
}
