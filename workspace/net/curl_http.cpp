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

constexpr std::string_view kStatusMarker = "__ORV_HTTP__:";
constexpr char kStatusFormat[] = "\n__ORV_HTTP__:%{http_code}";
constexpr size_t kStatusDigitsWindow = 16;

std::string RequestBodyPath(const std::string& folder) {
    const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    return folder + "req_" + std::to_string(::syscall(SYS_gettid)) + "_" + std::to_string(tick) + ".tmp";
}

// Removes the request-body file whatever way the call ends.
struct FileRemover {
    std::string path;
    ~FileRemover() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

int ParseStatus(std::string_view text) {
    const std::string digits = Trim(text.substr(0, kStatusDigitsWindow));
    int status = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
    return status;
}

void SplitAtStatusMarker(const std::string& output, OutboundReply& reply) {
    const size_t marker = output.rfind(kStatusMarker);
    if (marker == std::string::npos) {
        reply.body = Trim(output);
        return;
    }
    reply.status = ParseStatus(std::string_view(output).substr(marker + kStatusMarker.size()));
    reply.body = Trim(std::string_view(output).substr(0, marker));
}

bool SyncAndClose(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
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
    const std::string method = ToUpperAscii(request.method);
    std::vector<std::string> arguments = {"-sS", "-L", "--max-time", "16", "-X", method};
    if (!request.accept.empty()) arguments.insert(arguments.end(), {"-H", "Accept: " + request.accept});
    arguments.insert(arguments.end(), {"-H", UserAgentLine()});
    for (const auto& line : request.extraHeaders)
        if (!TrimView(line).empty()) arguments.insert(arguments.end(), {"-H", line});

    FileRemover bodyFile;
    if (method != "GET" && !request.body.empty()) {
        bodyFile.path = RequestBodyPath(bodyFolder);
        if (!WriteFileAtomic(bodyFile.path, WithCrLfLineEnds(request.body))) {
            reply.body = "The request could not be prepared.";
            return reply;
        }
        if (!request.contentType.empty())
            arguments.insert(arguments.end(), {"-H", "Content-Type: " + request.contentType});
        arguments.insert(arguments.end(), {"--data-binary", "@" + bodyFile.path});
    }
    arguments.insert(arguments.end(), {"-w", kStatusFormat, "--url", request.url});

    const ChildResult result = RunChild(curl, arguments, {ChildOutput::CaptureWithErrors});
    if (!result.started) {
        reply.body = result.startError;
        return reply;
    }
    SplitAtStatusMarker(result.output, reply);
    reply.ok = result.exitCode == 0 && (!reply.body.empty() || reply.status >= 1);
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

bool DownloadFile(const std::string& url, const std::string& target) {
    const std::string curl = LocateCurl();
    if (curl.empty() || !IsWebUrl(url)) return false;
    const std::string partial = target + ".part-" + BytesToHex(RandomBytes(6));
    const ChildResult result =
        RunChild(curl, {"-fSL", "--max-time", "120", "-o", partial, "--url", url}, {ChildOutput::Discard});
    const bool complete = result.started && result.exitCode == 0 && FileExists(partial) && SyncAndClose(partial) &&
                          ::rename(partial.c_str(), target.c_str()) == 0;
    if (!complete) ::unlink(partial.c_str());
    return complete;
}
