#pragma once

#include "common/status.h"
#include "platform/child_process.h"
#include "platform/outbound_target.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// Recording a live radio stream to a file in the media folder: one curl child
// at a time, always stopped and reaped (on stop, on a new start, on destruction).
// Not locked itself: its owner serialises every call.
namespace media {

struct RecordingSummary {
    bool recording = false;
    std::string fileName;
    std::string station;
    uint64_t sizeBytes = 0;
    uint64_t durationSecs = 0;
};

// Smallest recording that is kept when it stops.
inline constexpr uint64_t kMinRecordingBytes = 256;
// Longest a recording runs before its child is ended (it then counts as finished).
inline constexpr std::chrono::seconds kMaxRecordingTime = std::chrono::hours(4);

class RadioRecorder {
public:
    RadioRecorder(std::string curlProgram, std::string mediaDir,
                  std::chrono::milliseconds maxDuration = kMaxRecordingTime);
    ~RadioRecorder();
    RadioRecorder(const RadioRecorder&) = delete;
    RadioRecorder& operator=(const RadioRecorder&) = delete;

    // Stops a running recording first. On success `fileName` is the new file,
    // which never replaces an existing one. The station's redirects are
    // followed first, each checked by the policy; `unreachable` is set when the
    // address or a redirect was refused or could not be followed, and then
    // nothing is recorded.
    Status Start(const std::string& address, const std::string& station, const std::string& extension,
                 const OutboundPolicy& policy, std::string& fileName, bool& unreachable);
    // Ends the child, keeps a file of at least kMinRecordingBytes (deletes a
    // smaller one) and returns to idle. Size 0 when nothing was kept.
    RecordingSummary Stop();
    // While the child runs: its file's size and the seconds since the start.
    RecordingSummary Current();

private:
    std::string curlProgram_;
    std::string mediaDir_;
    std::chrono::milliseconds maxDuration_;
    std::unique_ptr<ChildProcess> process_;
    std::string fileName_;
    std::string path_;
    std::string station_;
    uint64_t startTick_ = 0;  // milliseconds of the steady clock; 0 when idle
};

}  // namespace media
