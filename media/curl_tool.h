#pragma once

#include "common/status.h"
#include "platform/curl_tool.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The curl program, through which the engine makes every outbound web call.
namespace media {

using ::IsWebUrl;
using ::LocateCurl;
// True when the program can be started: an existing file, or a name found on PATH.
bool CurlAvailable(const std::string& curlProgram);

// User agents: the engine's own, and a browser's for servers that refuse others.
inline constexpr std::string_view kMediaUserAgent = "OrvaneMedia/1.1";
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36";

using ::kCompletionMarker;

struct CurlCapture {
    int status = 200;  // the HTTP status from the completion marker (0: none came)
    std::string body;
    bool tooLarge = false;  // the answer passed the byte limit and was cut off
    bool refused = false;   // the address (or a redirect) leads to this computer and was not called
};

// Splits curl's output into the body and the status of the completion marker.
CurlCapture SplitCompletionMarker(std::string output);

// A fetch whose answer is read into memory. Each hop runs curl with "-sS",
// "--max-time" (what is left of maxTime), "--max-filesize", "-A" and the write-out.
struct CurlFetch {
    std::chrono::seconds maxTime;
    uint64_t maxBytes;
    std::string_view userAgent;
};

// Fetches the address into memory, following redirects the policy allows.
// A refused or unresolved address or redirect ends with status 0 and no body.
// Fails only when curl cannot be started.
Status RunCurlCapture(const std::string& curlProgram, const CurlFetch& fetch, const std::string& address,
                      const OutboundPolicy& policy, CurlCapture& capture);

}  // namespace media
