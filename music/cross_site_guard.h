#pragma once

#include "lib/http/http_message.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keeps web pages of other sites from driving the engine: a request may carry
// no Origin or this engine's own origin (loopback, localhost or one of this
// machine's addresses, on the engine's port), and its Host must be an IP
// address or localhost. Hostnames are refused so DNS rebinding cannot reach us.
// A request the browser marks as coming from another site (Sec-Fetch-Site:
// cross-site) is refused too, unless it opens the interface's own page.
bool IsHostHeaderAllowed(std::string_view host);
bool IsOriginAllowed(std::string_view origin, uint16_t port, const std::vector<std::string>& localAddresses);
bool IsSameSiteRequest(const web::Request& request, uint16_t port);

inline constexpr std::string_view kCrossSiteRefusedJson = R"({"ok":false,"error":"Cross-site request refused."})";
