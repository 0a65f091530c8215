#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every web call of the workspace runs the curl program: one child per hop,
// the whole answer in memory up to 16 MiB (a longer one fails the exchange).
// Only http:// and https:// addresses are called; redirects (at most 5) are
// followed by the engine, and the extra headers and any "user:password@" of
// the address go to the first origin only.

struct OutboundRequest {
    std::string method = "GET";
    std::string url;
    std::string body;         // sent only when the method is not GET
    std::string contentType;  // "Content-Type" of a body that is sent
    std::string accept;       // "Accept", when not empty
    // Complete header lines; blank ones are skipped. A line holding CR, LF or
    // NUL, beginning with "@", or naming Host fails the call with nothing sent.
    std::vector<std::string> extraHeaders;
    // For bodies and answers too large to hold in memory (whole backups): the
    // body is the bytes of `bodyFile` as they are, read by curl as it sends them
    // (`body` is then not used), and the answer is written to `replyFile`
    // (created readable by this account only) up to `replyFileMaxBytes`,
    // instead of `OutboundReply::body`. Such a call may last as long as the
    // transfer keeps moving, rather than the 16 s of other calls.
    std::string bodyFile;
    std::string replyFile;
    uint64_t replyFileMaxBytes = 0;
};

struct OutboundReply {
    bool ok = false;   // curl succeeded and something came back; the status does not decide it
    std::string body;  // the answer, trimmed; curl's own message when curl failed
    int status = 0;    // the HTTP status, 0 when none arrived
};

struct JsonReply {
    bool ok = false;  // the exchange succeeded and the answer is not empty
    std::string body;
};

// "User-Agent: OrvaneSuite/<version> (<platform>)".
std::string UserAgentLine();

// Sends the request. A body is written with CR LF line ends to its own file
// in `bodyFolder` (named after the thread and the time), which is always removed.
OutboundReply HttpRequest(const OutboundRequest& request, const std::string& bodyFolder);
// The JSON form: JSON content type and accepted type, no extra headers.
JsonReply JsonRequest(const std::string& method, const std::string& url, const std::string& body,
                      const std::string& bodyFolder);

inline constexpr uint64_t kDownloadFileMaxBytes = 256ull << 20;

// Fetches `url` to `target` (redirects followed, HTTP errors fail, 120 s and
// `maxBytes` at most). The file is written beside the target and renamed over
// it only when complete, so a failed download leaves any earlier target as it was.
bool DownloadFile(const std::string& url, const std::string& target, uint64_t maxBytes = kDownloadFileMaxBytes);

// Every line of `text` ended by CR LF, the last one included.
std::string WithCrLfLineEnds(const std::string& text);
