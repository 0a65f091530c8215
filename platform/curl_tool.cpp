#include "platform/curl_tool.h"

#include "common/text.h"
#include "platform/child_process.h"

#include <unistd.h>

std::string LocateCurl() {
    static const std::string kSystemCurl = "/usr/bin/curl";
    if (::access(kSystemCurl.c_str(), X_OK) == 0) return kSystemCurl;
    return FindOnPath("curl");
}

bool IsWebUrl(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    const std::string_view address = TrimView(text);
    return StartsWithIgnoreCase(address, "http://") || StartsWithIgnoreCase(address, "https://");
}
