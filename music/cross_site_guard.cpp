#include "music/cross_site_guard.h"

#include "common/text.h"
#include "platform/local_network.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

bool IsAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct HostAndPort {
    std::string host;  // without brackets
    std::string port;  // empty when absent
    bool valid = false;
};

HostAndPort SplitHostPort(std::string_view text) {
    HostAndPort result;
    if (StartsWith(text, "[")) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return result;
        result.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':' || !IsAllDigits(rest.substr(1))) return result;
            result.port = std::string(rest.substr(1));
        }
        result.valid = true;
        return result;
    }
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        if (!IsAllDigits(text.substr(colon + 1))) return result;
        result.port = std::string(text.substr(colon + 1));
    }
    result.host = std::string(text.substr(0, colon));
    result.valid = !result.host.empty();
    return result;
}

bool IsIpLiteral(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool IsLoopbackName(const std::string& host) {
    return EqualsIgnoreCase(host, "localhost") || host == "127.0.0.1" || host == "::1";
}

bool HeaderIs(const web::Request& request, std::string_view name, std::string_view value) {
    return EqualsIgnoreCase(TrimView(request.HeaderValue(name)), value);
}

// The pages a link on another site may open: the interface itself, loaded as
// the top-level document. Nothing else is a page another site can point at.
bool IsNavigationToInterfacePage(const web::Request& request) {
    const bool page = request.path.empty() || request.path == "/" || request.path == "/index.html";
    const bool reads = request.method == "GET" || request.method == "HEAD";
    const bool document = !request.HasHeader("Sec-Fetch-Dest") || HeaderIs(request, "Sec-Fetch-Dest", "document");
    return page && reads && HeaderIs(request, "Sec-Fetch-Mode", "navigate") && document;
}

}  // namespace

bool IsHostHeaderAllowed(std::string_view host) {
    const HostAndPort parts = SplitHostPort(TrimView(host));
    return parts.valid && (EqualsIgnoreCase(parts.host, "localhost") || IsIpLiteral(parts.host));
}

bool IsOriginAllowed(std::string_view origin, uint16_t port, const std::vector<std::string>& localAddresses) {
    const std::string_view trimmed = TrimView(origin);
    if (!StartsWithIgnoreCase(trimmed, "http://")) return false;
    const HostAndPort parts = SplitHostPort(trimmed.substr(7));
    if (!parts.valid || parts.port != std::to_string(port)) return false;
    if (IsLoopbackName(parts.host)) return true;
    return std::find(localAddresses.begin(), localAddresses.end(), parts.host) != localAddresses.end();
}

bool IsSameSiteRequest(const web::Request& request, uint16_t port) {
    if (request.HasHeader("Host") && !IsHostHeaderAllowed(request.HeaderValue("Host"))) return false;
    // A navigation carries no Origin, so the browser's own word on where a
    // request comes from is what stops another site from opening our routes.
    if (HeaderIs(request, "Sec-Fetch-Site", "cross-site") && !IsNavigationToInterfacePage(request)) return false;
    if (!request.HasHeader("Origin")) return true;
    const std::string_view origin = request.HeaderValue("Origin");
    // The common case, the interface on loopback, needs no interface listing.
    if (IsOriginAllowed(origin, port, {})) return true;
    return IsOriginAllowed(origin, port, LocalIPv4Addresses());
}
