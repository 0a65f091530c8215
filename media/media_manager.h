#pragma once

#include "media/curl_tool.h"
#include "media/local_library.h"
#include "media/radio_recorder.h"
#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// Programs the media routes start and how long a recording may run; tests
// point them elsewhere and shorten the limit.
struct MediaTools {
    std::string curl = media::LocateCurl();
    std::chrono::milliseconds maxRecordingTime = media::kMaxRecordingTime;
    // How outbound addresses are resolved and classified (tests replace the
    // resolver and the classifier); whether this computer may be fetched is
    // decided per request from its peer address.
    OutboundPolicy outbound;
};

// What the media routes tell others: a fresh folder scan with its tracks, and
// a change of the offline store (a download, an upload, a recording, a deletion).
struct MediaEvents {
    media::ScanListener folderScanned;
    std::function<void()> offlineFilesChanged;
};

// Answers every request under "/api/media/": local music (folder dialog, scan,
// playback), the offline store in data/media (files, downloads, uploads, radio
// recordings), online feeds, stream redirects and the artwork cache in
// data/icon_cache.
class TSharedMediaManager : public MediaRouter {
public:
    explicit TSharedMediaManager(const std::string& baseDir, MediaTools tools = {});
    ~TSharedMediaManager() override;
    TSharedMediaManager(const TSharedMediaManager&) = delete;
    TSharedMediaManager& operator=(const TSharedMediaManager&) = delete;

    bool Route(const web::Request& request, web::Response& response) override {
        return HandleMediaRequest(request, response);
    }
    std::optional<web::BodyKind> BodyKindFor(std::string_view method, std::string_view path) const override;
    // False, touching nothing, for paths outside "/api/media/"; otherwise the
    // response is complete (404 for an unknown action, 500 for a failure).
    bool HandleMediaRequest(const web::Request& request, web::Response& response);

    // Set before the service starts.
    void SetEvents(MediaEvents events) { events_ = std::move(events); }

    const std::string& MediaDir() const { return mediaDir_; }
    const std::string& IconCacheDir() const { return iconCacheDir_; }

private:
    struct Call {
        const web::Request& request;
        std::string_view rest;  // the path after a prefix route's prefix
        const boost::json::object& body;
    };
    using Handler = void (TSharedMediaManager::*)(const Call&, web::Response&);
    struct RouteEntry {
        std::string_view method;
        std::string_view path;
        bool prefix;
        bool readsBody;
        Handler handler;
        web::BodyKind bodyLimit;
    };
    static const RouteEntry kRoutes[];
    static const RouteEntry* FindRoute(std::string_view method, std::string_view path);

    void Dispatch(const web::Request& request, web::Response& response);
    OutboundPolicy PolicyFor(const Call& call) const;

    void FetchFeed(const Call& call, web::Response& response);
    void ServeIcon(const Call& call, web::Response& response);
    void RedirectStream(const Call& call, web::Response& response);
    void ServeMediaFile(const Call& call, web::Response& response);
    void ServeLocalTrack(const Call& call, web::Response& response);
    void ServeLocalArtwork(const Call& call, web::Response& response);
    std::optional<std::string> LocalTrackPath(std::string_view id);
    void ListFiles(const Call& call, web::Response& response);
    void DeleteNamedInPath(const Call& call, web::Response& response);
    void RecordingStatus(const Call& call, web::Response& response);
    void DeleteNamedInBody(const Call& call, web::Response& response);
    void Download(const Call& call, web::Response& response);
    void Upload(const Call& call, web::Response& response);
    void StartRecording(const Call& call, web::Response& response);
    void StopRecording(const Call& call, web::Response& response);
    void PickFolder(const Call& call, web::Response& response);
    void ScanFolder(const Call& call, web::Response& response);
    void TellOfflineFilesChanged() const;

    const std::string baseDir_;
    const std::string mediaDir_;
    const std::string iconCacheDir_;
    const MediaTools tools_;
    // Guards the recording. The local track table keeps a lock of its own, taken
    // only for its short queries, so a scan reading music files never holds
    // up playback.
    std::mutex lock_;
    media::RadioRecorder recorder_;
    media::LocalTrackStore localTracks_;
    media::ScanAnswerCache scanAnswers_;
    MediaEvents events_;
    media::ScanAnswerCache offlineAnswers_;  // apart from the folder scans', whose answers have another form
};
