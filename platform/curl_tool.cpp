#include "platform/curl_tool.h"

#include "platform/child_process.h"

#include <unistd.h>

std::string LocateCurl() {
    static const std::string kSystemCurl = "/usr/bin/curl";
    if (::access(kSystemCurl.c_str(), X_OK) == 0) return kSystemCurl;
    return FindOnPath("curl");
}
