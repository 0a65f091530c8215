#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint16_t kConfiguredPort = 19031;
inline constexpr std::string_view kWindowTitle = "Orvane Music: Offline Player";
inline constexpr int kWindowWidth = 1380;
inline constexpr int kWindowHeight = 860;

// Headless when any argument, trimmed and lower-cased, is "--headless",
// "--headless-server" or "--server-only", or else when ORVANE_HEADLESS is "1".
bool IsHeadlessMode(const std::vector<std::string>& arguments, const char* headlessVariable);

// The port of "scheme://host:port/..." (1..65535), or the fallback.
uint16_t ParsePortFromUrl(std::string_view url, uint16_t fallback);
std::string EngineUrl(uint16_t port);
