#include "media/radio_recorder.h"

#include "common/time_format.h"
#include "media/curl_tool.h"
#include "media/media_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace media {

namespace {

constexpr uint64_t kRecordingMaxBytes = 134217728;
constexpr int kMaxNameAttempts = 1000;
// Finding where a station's redirects end: a redirect answers and ends; a
// stream is recognised once this much has arrived (or the time is up).
constexpr std::chrono::seconds kProbeMaxTime{5};
constexpr std::chrono::seconds kProbeHangAllowance{5};

uint64_t NowTick() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

bool SizeOf(const std::string& path, uint64_t& size) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Claims a name in the media folder by creating the file empty, so a recording
// never overwrites a file that is there (an earlier recording of the same
// station in the same second, a file copied in by hand). A taken name gets
// "_2", "_3", ... after its stem, which stays within the safe name's length.
Status ClaimFileName(const std::string& mediaDir, const std::string& safeName, std::string& claimed) {
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string name = NumberedMediaFileName(safeName, attempt);
        const int descriptor = ::open((mediaDir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            claimed = name;
            return Status::Success();
        }
        if (errno != EEXIST) break;
    }
    return Status::Failure("Could not create the recording file in the media folder.");
}

// The target the stream is finally recorded from, after the redirects the
// policy allows. Fails only when curl cannot be started.
Status FindStreamTarget(const std::string& curlProgram, const std::string& address, const OutboundPolicy& policy,
                        std::optional<CheckedTarget>& stream) {
    Status ran;
    const FollowEnd end = FollowRedirects(address, policy, [&](const CheckedTarget& target, bool) -> std::string {
        ChildOptions run;
        run.output = ChildOutput::Capture;
        run.timeLimit = kProbeMaxTime + kProbeHangAllowance;
        run.maxOutputBytes = kWriteOutRoom;
        run.stopAtOutputCap = true;
        const CurlHop hop = RunCurlHop(curlProgram,
                                       {"-sS", "-N", "--max-time", std::to_string(kProbeMaxTime.count()), "-A",
                                        std::string(kBrowserUserAgent)},
                                       target, run);
        if (!hop.run.started) {
            ran = Status::Failure(hop.run.startError);
            return {};
        }
        if (!hop.run.outputCapped && IsFollowedRedirect(hop.status) && !hop.location.empty()) return hop.location;
        stream = target;
        return {};
    });
    if (end != FollowEnd::Done) stream.reset();
    return ran;
}

}  // namespace

RadioRecorder::RadioRecorder(std::string curlProgram, std::string mediaDir, std::chrono::milliseconds maxDuration)
    : curlProgram_(std::move(curlProgram)), mediaDir_(std::move(mediaDir)), maxDuration_(maxDuration) {}

RadioRecorder::~RadioRecorder() {
    if (process_) Stop();
}

Status RadioRecorder::Start(const std::string& address, const std::string& station, const std::string& extension,
                            const OutboundPolicy& policy, std::string& fileName, bool& unreachable) {
    if (process_) Stop();
    unreachable = false;
    std::optional<CheckedTarget> stream;
    if (const Status found = FindStreamTarget(curlProgram_, address, policy, stream); !found) return found;
    if (!stream) {
        unreachable = true;
        return Status::Failure("The station could not be reached.");
    }
    std::string name;
    if (const Status claimed = ClaimFileName(
            mediaDir_, SafeMediaFileName("rec_" + station + "_" + LocalNow(kFileStampPattern), extension), name);
        !claimed)
        return claimed;
    const std::string path = mediaDir_ + name;
    std::string startError;
    // curl's own --max-filesize does not stop a stream of unknown length; the
    // file-size limit on the child does.
    process_ = ChildProcess::Start(
        curlProgram_,
        CurlCommand({"-sS", "-N", "--max-filesize", std::to_string(kRecordingMaxBytes), "-A",
                     std::string(kBrowserUserAgent), "-o", path},
                    *stream),
        &startError, kRecordingMaxBytes, maxDuration_);
    if (!process_) {
        ::unlink(path.c_str());
        return Status::Failure(startError);
    }
    fileName_ = name;
    path_ = path;
    station_ = station;
    startTick_ = NowTick();
    fileName = name;
    return Status::Success();
}

RecordingSummary RadioRecorder::Stop() {
    RecordingSummary summary;
    summary.fileName = fileName_;
    summary.station = station_;
    if (startTick_ != 0) summary.durationSecs = std::max<uint64_t>(1, (NowTick() - startTick_) / 1000);
    if (process_) {
        process_->Terminate();  // kills the child when it still runs, and reaps it
        process_.reset();
    }
    if (SizeOf(path_, summary.sizeBytes) && summary.sizeBytes < kMinRecordingBytes) {
        ::unlink(path_.c_str());
        summary.sizeBytes = 0;
    }
    fileName_.clear();
    path_.clear();
    station_.clear();
    startTick_ = 0;
    return summary;
}

RecordingSummary RadioRecorder::Current() {
    RecordingSummary summary;
    summary.recording = process_ && process_->IsRunning();
    summary.fileName = fileName_;
    summary.station = station_;
    if (summary.recording && SizeOf(path_, summary.sizeBytes) && startTick_ != 0)
        summary.durationSecs = (NowTick() - startTick_) / 1000;
    return summary;
}

}  // namespace media
