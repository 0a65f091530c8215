#pragma once

#include "platform/child_process.h"
#include "platform/outbound_target.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The curl program every web call runs: "/usr/bin/curl" when it exists, else
// "curl" found on PATH; "" when there is none.
std::string LocateCurl();

// True for an http:// or https:// address (letter case and surrounding white
// space aside) that holds no line break: the only addresses handed to curl or
// to the browser.
bool IsWebUrl(std::string_view text);

// Appended by curl after the answer: a line feed, the redirect marker and the
// absolute address of a redirect (empty when none), a line feed, the completion
// marker and the HTTP status.
inline constexpr std::string_view kCompletionMarker = "__ORV_CODE__:";
inline constexpr std::string_view kRedirectMarker = "\n__ORV_REDIRECT__:";
inline constexpr std::string_view kWriteOutFormat = "\n__ORV_REDIRECT__:%{redirect_url}\n__ORV_CODE__:%{http_code}";
// Output room the write-out needs beside a capped answer.
inline constexpr size_t kWriteOutRoom = 16384;

struct CurlWriteOut {
    int status = 200;  // the status after the completion marker (0 when not a number); 200 without a marker
    std::string body;  // what came before the write-out
    std::string location;
};

// Splits curl's output at the last completion marker (one line feed before it
// belongs to the marker) and the redirect marker before it.
CurlWriteOut SplitWriteOut(std::string output);

// The one place curl's command line is made: "-q" (no personal curl settings),
// the call's own options, then "--globoff", "--proto" "=http,https",
// "--proto-redir" "=http,https", for a host name "--resolve" host:port:address,
// "--connect-to" "::address:port" (whatever curl reads as the host, it connects
// to the checked address), and "--url" with the address. curl never follows a
// redirect itself: redirects come back to the engine.
std::vector<std::string> CurlCommand(const std::vector<std::string>& options, const CheckedTarget& target);

// One curl run against one checked target, the write-out options added.
struct CurlHop {
    ChildResult run;  // its output is moved into body
    int status = 0;
    std::string body;
    std::string location;  // where a redirect points, absolute
};
CurlHop RunCurlHop(const std::string& curlProgram, std::vector<std::string> options, const CheckedTarget& target,
                   const ChildOptions& childOptions);

// Seconds left of a call's `limit` since its `start`, at least 1: the
// --max-time of its next hop, so redirects share the call's one time limit.
std::chrono::seconds TimeLeft(std::chrono::steady_clock::time_point start, std::chrono::seconds limit);

inline constexpr int kMaxRedirectHops = 5;

// 301, 302, 303, 307 and 308: the redirects the engine follows.
bool IsFollowedRedirect(int status);

enum class FollowEnd {
    Done,              // the last hop answered something other than a redirect to follow
    NotWebAddress,     // a hop led to an address that is not http(s)
    Unresolved,        // a hop's host has no address
    Refused,           // a hop's host is this computer and the policy refuses that
    TooManyRedirects,  // more than kMaxRedirectHops redirects
};

// Runs `hop` for the checked first address, then for each address it returns
// (a redirect to follow; "" ends the call), each checked the same way before it
// runs. `hop` gets the target and whether it has the first address's origin.
// The first address's "user:password@" goes with every hop to its origin and
// never to another one.
FollowEnd FollowRedirects(const std::string& url, const OutboundPolicy& policy,
                          const std::function<std::string(const CheckedTarget& target, bool sameOrigin)>& hop);

// A download straight to a file, redirects followed as above: each hop runs
// curl with `leading`, "--max-time" (what is left of `maxTime`),
// "--max-filesize" `maxBytes`, `trailing` and "-o" `path`, under a child
// file-size limit of `maxBytes`; the answer of a redirect is deleted before
// the next hop. The caller judges the last hop and owns `path`.
struct CurlFileDownload {
    std::vector<std::string> leading;
    std::vector<std::string> trailing;
    std::chrono::seconds maxTime;
    std::chrono::seconds hangAllowance;  // beyond maxTime, against a curl that hangs
    uint64_t maxBytes;
};
struct CurlFileResult {
    FollowEnd end = FollowEnd::Done;
    ChildResult last;  // the last hop's run; not started when no hop ran
    int status = 0;    // the last hop's HTTP status
};
CurlFileResult DownloadToFile(const std::string& curlProgram, const std::string& url, const OutboundPolicy& policy,
                              const CurlFileDownload& download, const std::string& path);
