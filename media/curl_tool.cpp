#include "media/curl_tool.h"

#include "common/text.h"
#include "platform/child_process.h"
#include "platform/file_io.h"

#include <charconv>

namespace media {

namespace {

// Room for the completion marker after a body of the largest allowed size.
constexpr size_t kMarkerRoom = 64;
// curl ends itself at its --max-time; this only guards against a curl that hangs.
constexpr std::chrono::seconds kHangAllowance{5};

int ParseStatus(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

bool CurlAvailable(const std::string& curlProgram) {
    if (curlProgram.find('/') != std::string::npos) return FileExists(curlProgram);
    return !FindOnPath(curlProgram).empty();
}

std::vector<std::string> CurlArguments(std::vector<std::string> options, const std::string& address) {
    options.insert(options.end(), {"--globoff", "--url", address});
    return options;
}

CurlCapture SplitCompletionMarker(std::string output) {
    CurlCapture capture;
    const size_t marker = output.rfind(kCompletionMarker);
    if (marker == std::string::npos) {
        capture.body = std::move(output);
        return capture;
    }
    capture.status = ParseStatus(TrimView(std::string_view(output).substr(marker + kCompletionMarker.size(), 16)));
    output.resize(marker);
    if (!output.empty() && output.back() == '\n') output.pop_back();
    capture.body = std::move(output);
    return capture;
}

Status RunCurlCapture(const std::string& curlProgram, const CurlFetch& fetch, const std::string& address,
                      CurlCapture& capture) {
    const std::vector<std::string> options = {
        "-sS", "-L", "--max-time", std::to_string(fetch.maxTime.count()), "--max-filesize",
        std::to_string(fetch.maxBytes), "-A", std::string(fetch.userAgent), "-w", std::string(kCompletionFormat)};
    ChildOptions run;
    run.output = ChildOutput::Capture;
    run.timeLimit = fetch.maxTime + kHangAllowance;
    run.maxOutputBytes = fetch.maxBytes + kMarkerRoom;
    run.stopAtOutputCap = true;
    ChildResult result = RunChild(curlProgram, CurlArguments(options, address), run);
    if (!result.started) return Status::Failure(result.startError);
    capture = SplitCompletionMarker(std::move(result.output));
    capture.tooLarge = result.outputCapped;
    return Status::Success();
}

}  // namespace media
