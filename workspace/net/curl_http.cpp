#include "workspace/net/curl_http.h"

#include "common/text.h"
#include "lib/crypto/random.h"
#include "lib/crypto/digest.h"
#include "platform/child_process.h"
#include "platform/curl_tool.h"
#include "platform/file_io.h"
#include "workspace/core/app_identity.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

namespace {

// Replies of API calls are held in memory up to this size; a longer one is a failed exchange.
constexpr size_t kReplyMaxBytes = 16u << 20;
constexpr std::chrono::seconds kCallMaxTime{16};
constexpr std::chrono::seconds kDownloadMaxTime{120};
// Calls that carry files: an hour at most, and ended sooner when less than
// 1 KiB a second moved for a minute.
constexpr std::chrono::seconds kFileTransferMaxTime{3600};
const std::vector<std::string> kStalledTransferOptions = {"--speed-limit", "1024", "--speed-time", "60"};
// curl ends itself at its --max-time; this only guards against a curl that hangs.
constexpr std::chrono::seconds kHangAllowance{5};

using Clock = std::chrono::steady_clock;

// Named after the thread and the time; the private temporary file's own ending
// lets the start-up sweep remove one that a crash left behind.
std::string RequestBodyStem(const std::string& folder) {
    const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    return folder + "req_" + std::to_string(::syscall(SYS_gettid)) + "_" + std::to_string(tick);
}

// Removes the request-body file whatever way the call ends.
struct FileRemover {
    std::string path;
    ~FileRemover() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

bool SyncAndClose(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// A header line curl would not send as one header as written: a line break or
// NUL would start another header, a leading "@" makes curl read headers from a
// file, and "Host" would send the call to another site than its address names.
bool IsRefusedHeaderLine(std::string_view line) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return true;
    const std::string_view trimmed = TrimView(line);
    if (!trimmed.empty() && trimmed.front() == '@') return true;
    return EqualsIgnoreCase(TrimView(trimmed.substr(0, trimmed.find_first_of(":;"))), "host");
}

std::string FollowFailure(FollowEnd end) {
    switch (end) {
    case FollowEnd::NotWebAddress: return "Only http and https addresses can be called.";
    case FollowEnd::Unresolved: return "The address of the service could not be resolved.";
    case FollowEnd::Refused: return "The address of the service cannot be called from here.";
    case FollowEnd::TooManyRedirects: return "The service redirected too many times.";
    case FollowEnd::Done: break;
    }
    return {};
}

// The method and body after a redirect: 303 always, and 301 or 302 after a
// POST, go on as a GET without a body (as browsers do); 307 and 308 keep both.
void AfterRedirect(int status, std::string& method, bool& sendsBody) {
    const bool becomesGet = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (!becomesGet) return;
    method = "GET";
    sendsBody = false;
}

}  // namespace

std::string UserAgentLine() { return std::string("User-Agent: OrvaneSuite/") + kAppVersion + " (" + kOsLabel + ")"; }

std::string WithCrLfLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        out.append(text, lineStart, i - lineStart).append("\r\n");
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (lineStart < text.size()) out.append(text, lineStart, std::string::npos).append("\r\n");
    return out;
}

OutboundReply HttpRequest(const OutboundRequest& request, const std::string& bodyFolder) {
    OutboundReply reply;
    const std::string curl = LocateCurl();
    if (curl.empty()) {
        reply.body = "The curl program is not installed.";
        return reply;
    }
    if (!IsWebUrl(request.url)) {
        reply.body = "Only http and https addresses can be called.";
        return reply;
    }
    std::vector<std::string> commonHeaders;
    if (!request.accept.empty()) commonHeaders.push_back("Accept: " + request.accept);
    commonHeaders.push_back(UserAgentLine());
    std::vector<std::string> extraHeaders;
    for (const auto& line : request.extraHeaders)
        if (!TrimView(line).empty()) extraHeaders.push_back(line);
    const std::string contentTypeLine = request.contentType.empty() ? "" : "Content-Type: " + request.contentType;
    for (const auto* lines : {&commonHeaders, &extraHeaders})
        for (const auto& line : *lines)
            if (IsRefusedHeaderLine(line)) {
                reply.body = "A request header holds characters or a name that cannot be sent.";
                return reply;
            }
    if (!contentTypeLine.empty() && IsRefusedHeaderLine(contentTypeLine)) {
        reply.body = "A request header holds characters or a name that cannot be sent.";
        return reply;
    }

    std::string method = ToUpperAscii(request.method);
    const bool carriesFiles = !request.bodyFile.empty() || !request.replyFile.empty();
    bool sendsBody = method != "GET" && (!request.body.empty() || !request.bodyFile.empty());
    FileRemover bodyFile;
    if (sendsBody && request.bodyFile.empty()) {
        auto written = WritePrivateTemporaryFile(RequestBodyStem(bodyFolder), WithCrLfLineEnds(request.body));
        if (!written) {
            reply.body = "The request could not be prepared.";
            return reply;
        }
        bodyFile.path = std::move(*written);
    }

    const auto start = Clock::now();
    std::string startError;
    const FollowEnd end = FollowRedirects(request.url, OutboundPolicy{}, [&](const CheckedTarget& target,
                                                                              bool sameOrigin) -> std::string {
        const std::chrono::seconds maxTime = TimeLeft(start, carriesFiles ? kFileTransferMaxTime : kCallMaxTime);
        const uint64_t replyMaxBytes = request.replyFile.empty() ? kReplyMaxBytes : request.replyFileMaxBytes;
        std::vector<std::string> options = {"-sS", "--max-time", std::to_string(maxTime.count()), "--max-filesize",
                                            std::to_string(replyMaxBytes), "-X", method};
        if (carriesFiles) options.insert(options.end(), kStalledTransferOptions.begin(), kStalledTransferOptions.end());
        for (const auto& line : commonHeaders) options.insert(options.end(), {"-H", line});
        // The caller's own headers may carry credentials: they go to the first origin only.
        if (sameOrigin)
            for (const auto& line : extraHeaders) options.insert(options.end(), {"-H", line});
        if (sendsBody) {
            if (!contentTypeLine.empty()) options.insert(options.end(), {"-H", contentTypeLine});
            // "--data-binary @file" would read the whole file into curl first;
            // an upload streams it. "Expect:" spares the wait for a "100 Continue".
            if (request.bodyFile.empty())
                options.insert(options.end(), {"--data-binary", "@" + bodyFile.path});
            else
                options.insert(options.end(), {"--upload-file", request.bodyFile, "-H", "Expect:"});
        }
        if (!request.replyFile.empty())
            options.insert(options.end(), {"--create-file-mode", "0600", "-o", request.replyFile});
        ChildOptions run;
        run.output = ChildOutput::CaptureWithErrors;
        run.timeLimit = maxTime + kHangAllowance;
        run.maxFileBytes = request.replyFile.empty() ? 0 : replyMaxBytes;
        run.maxOutputBytes = kReplyMaxBytes + kWriteOutRoom;
        run.stopAtOutputCap = true;
        CurlHop hop = RunCurlHop(curl, std::move(options), target, run);
        if (!hop.run.started) {
            startError = hop.run.startError;
            return {};
        }
        if (hop.run.exitCode == 0 && !hop.run.outputCapped && IsFollowedRedirect(hop.status) && !hop.location.empty()) {
            AfterRedirect(hop.status, method, sendsBody);
            return hop.location;
        }
        if (hop.run.outputCapped || hop.body.size() > kReplyMaxBytes) {
            reply.body = "The answer of the service was larger than 16 MiB.";
            reply.status = 0;
            return {};
        }
        reply.status = hop.status;
        reply.body = Trim(hop.body);
        reply.ok = hop.run.exitCode == 0 && (!reply.body.empty() || reply.status >= 1);
        return {};
    });
    if (!startError.empty()) reply.body = startError;
    if (end != FollowEnd::Done) {
        reply = OutboundReply{};
        reply.body = FollowFailure(end);
    }
    return reply;
}

JsonReply JsonRequest(const std::string& method, const std::string& url, const std::string& body,
                      const std::string& bodyFolder) {
    OutboundRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    request.contentType = "application/json";
    request.accept = "application/json";
    OutboundReply reply = HttpRequest(request, bodyFolder);
    return {reply.ok && !reply.body.empty(), std::move(reply.body)};
}

bool DownloadFile(const std::string& url, const std::string& target, uint64_t maxBytes) {
    const std::string curl = LocateCurl();
    if (curl.empty() || !IsWebUrl(url)) return false;
    const std::string partial = target + ".part-" + BytesToHex(RandomBytes(6));
    const CurlFileDownload download{{"-fsS", "--create-file-mode", "0600"}, {}, kDownloadMaxTime, kHangAllowance,
                                    maxBytes};
    const CurlFileResult result = DownloadToFile(curl, url, OutboundPolicy{}, download, partial);
    const bool received = result.last.started && result.last.exitCode == 0 && result.status >= 200 &&
                          result.status < 300;
    const bool complete = result.end == FollowEnd::Done && received && FileExists(partial) && SyncAndClose(partial) &&
                          ::rename(partial.c_str(), target.c_str()) == 0;
    if (!complete) ::unlink(partial.c_str());
    return complete;
}
