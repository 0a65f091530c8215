/*
 * Checks a trimmed web address and starts the desktop's opener with it as a detached process.
 */
#include "workspace/core/browser_launcher.h"

#include "common/text.h"
#include "platform/child_process.h"

#include <string_view>

namespace {

constexpr std::string_view kRefusedCharacters = "\"$'`";

}  // namespace

bool IsAcceptableBrowserUrl(const std::string& url) {
    if (!StartsWithIgnoreCase(url, "https://") && !StartsWithIgnoreCase(url, "http://")) return false;
    // The cast matters where char is signed: bytes of UTF-8 text above 127 would be negative and
    // be refused as control characters.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 32 || kRefusedCharacters.find(c) != std::string_view::npos) return false;
    return true;
}

bool OpenInBrowser(const std::string& url) {
    const std::string address = Trim(url);
    if (!IsAcceptableBrowserUrl(address)) return false;
    const std::string opener = FindOnPath("xdg-open");
    return !opener.empty() && StartDetached(opener, {address});
}
