/*
 * Runs curl once per hop and gathers the last answer into a CurlCapture. FollowRedirects drives
 * the hops and hands the callback a checked target; the callback returns the next location, or an
 * empty string when there is nothing more to follow. The time limit is shared by the hops, while
 * the byte limit applies to each hop anew.
 */
#include "media/curl_tool.h"

#include "platform/child_process.h"
#include "platform/file_io.h"

namespace media {

namespace {

// curl ends itself at its --max-time; this only guards against a curl that hangs.
constexpr std::chrono::seconds kHangAllowance{5};

}  // namespace

bool CurlAvailable(const std::string& curlProgram) {
    // A name with a slash is a path and is not looked up on PATH.
    if (curlProgram.find('/') != std::string::npos) return FileExists(curlProgram);
    return !FindOnPath(curlProgram).empty();
}

CurlCapture SplitCompletionMarker(std::string output) {
    CurlWriteOut split = SplitWriteOut(std::move(output));
    CurlCapture capture;
    capture.status = split.status;
    capture.body = std::move(split.body);
    return capture;
}

Status RunCurlCapture(const std::string& curlProgram, const CurlFetch& fetch, const std::string& address,
                      const OutboundPolicy& policy, CurlCapture& capture) {
    const auto start = std::chrono::steady_clock::now();
    capture = CurlCapture{0, {}, false, false};
    Status ran;
    const FollowEnd end = FollowRedirects(address, policy, [&](const CheckedTarget& target, bool) -> std::string {
        const std::chrono::seconds maxTime = TimeLeft(start, fetch.maxTime);
        ChildOptions run;
        run.output = ChildOutput::Capture;
        run.timeLimit = maxTime + kHangAllowance;
        // The write-out follows the body in the same output, so without this room a body near the
        // limit would lose its status.
        run.maxOutputBytes = fetch.maxBytes + kWriteOutRoom;
        run.stopAtOutputCap = true;
        CurlHop hop = RunCurlHop(curlProgram,
                                 {"-sS", "--max-time", std::to_string(maxTime.count()), "--max-filesize",
                                  std::to_string(fetch.maxBytes), "-A", std::string(fetch.userAgent)},
                                 target, run);
        if (!hop.run.started) {
            // The callback can only return an address, so the failure leaves through ran.
            ran = Status::Failure(hop.run.startError);
            return {};
        }
        if (IsFollowedRedirect(hop.status) && !hop.location.empty()) return hop.location;
        capture.status = hop.status;
        // A body slightly over maxBytes can still fit under the output cap because of the extra
        // room, so its size is checked as well.
        capture.tooLarge = hop.run.outputCapped || hop.body.size() > fetch.maxBytes;
        capture.body = std::move(hop.body);
        return {};
    });
    if (end != FollowEnd::Done) {
        capture = CurlCapture{0, {}, false, end == FollowEnd::Refused};
    }
    return ran;
}

}  // namespace media
