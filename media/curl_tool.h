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

// The options, then the address in a form curl can never read as an option
// and never expands as a URL pattern.
std::vector<std::string> CurlArguments(std::vector<std::string> options, const std::string& address);

// User agents: the engine's own, and a browser's for servers that refuse others.
inline constexpr std::string_view kMediaUserAgent = "OrvaneMedia/1.1";
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36";

// Appended by curl after the body: a line feed, this text and the HTTP status.
inline constexpr std::string_view kCompletionMarker = "__ORV_CODE__:";
inline constexpr std::string_view kCompletionFormat = "\n__ORV_CODE__:%{http_code}";

struct CurlCapture {
    int status = 200;  // the HTTP status from the completion marker (0: none came)
    std::string body;
    bool tooLarge = false;  // the answer passed the byte limit and was cut off
};

// Splits curl's output into the body and the status of the completion marker.
CurlCapture SplitCompletionMarker(std::string output);

// A fetch whose answer is read into memory: "-sS", "-L", "--max-time",
// "--max-filesize", "-A" and the completion marker, in that order.
struct CurlFetch {
    std::chrono::seconds maxTime;
    uint64_t maxBytes;
    std::string_view userAgent;
};

// Runs curl for the address, reading its output as it comes. Fails only when
// curl cannot be started.
Status RunCurlCapture(const std::string& curlProgram, const CurlFetch& fetch, const std::string& address,
                      CurlCapture& capture);

}  // namespace media
