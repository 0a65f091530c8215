#include "engine/startup_options.h"

#include "common/text.h"

#include <charconv>

bool IsHeadlessMode(const std::vector<std::string>& arguments, const char* headlessVariable) {
    for (const auto& argument : arguments) {
        const std::string normalised = ToLowerAscii(TrimView(argument));
        if (normalised == "--headless" || normalised == "--headless-server" || normalised == "--server-only")
            return true;
    }
    return headlessVariable != nullptr && ToUpperAscii(headlessVariable) == "1";
}

uint16_t ParsePortFromUrl(std::string_view url, uint16_t fallback) {
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url = url.substr(scheme + 3);
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return fallback;
    std::string_view portText = url.substr(colon + 1);
    portText = TrimView(portText.substr(0, portText.find('/')));
    long value = 0;
    const char* end = portText.data() + portText.size();
    const auto result = std::from_chars(portText.data(), end, value);
    if (portText.empty() || result.ec != std::errc() || result.ptr != end || value < 1 || value > 65535)
        return fallback;
    return static_cast<uint16_t>(value);
}

std::string EngineUrl(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
