/*
 * Answers the web requests under "/api/media/" from one table of routes. HandleMediaRequest takes
 * a request in, Dispatch finds its route, reads a JSON body where the route wants one and calls
 * the handler, which leaves the work to the media functions and turns the outcome into a reply.
 * Requests share the recorder, used under lock_, and the store of local tracks, which has a lock
 * of its own. Handlers that may change the media folder finish by telling the listener for offline
 * files.
 */
#include "media/media_manager.h"

#include "common/reply.h"
#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "media/artwork_cache.h"
#include "media/audio_serving.h"
#include "media/media_names.h"
#include "media/media_request.h"
#include "media/offline_store.h"
#include "media/online_feeds.h"
#include "platform/file_io.h"
#include "platform/program_paths.h"

#include <sys/stat.h>

namespace {

// The test for whether a request belongs here at all; the routes below then compare whole paths.
constexpr std::string_view kMediaPrefix = "/api/media/";
// The closing slash keeps this apart from "/api/media/local-art/" and leaves just the id:
// "/api/media/local/loc_7" gives "loc_7".
constexpr std::string_view kLocalPrefix = "/api/media/local/";
constexpr std::string_view kLocalArtPrefix = "/api/media/local-art/";
// The state database, which also keeps the lasting ids of local music files.
constexpr std::string_view kStateDatabase = "data/orvane_music.sqlite3";

// stat follows links, so a link to a folder counts as one; a path that is missing or cannot be
// reached does not.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The state database beside the media folder; its folder is made when missing.
std::string StateDatabasePath(const std::string& baseDir) {
    // SQLite creates a missing database file but not its folder, so this has to come before the
    // store opens it.
    EnsureFolder(baseDir + "data/");
    return baseDir + std::string(kStateDatabase);
}

std::string UrlQueryParam(const web::Request& request) { return Trim(media::QueryParam(request.query, "url")); }

// "ok" is true even while nothing is being recorded; "recording" is the field that tells.
void SendRecording(web::Response& response, const media::RecordingSummary& summary) {
    boost::json::object answer;
    answer["ok"] = true;
    answer["recording"] = summary.recording;
    answer["fileName"] = summary.fileName;
    answer["station"] = summary.station;
    answer["sizeBytes"] = summary.sizeBytes;
    answer["durationSecs"] = summary.durationSecs;
    media::SendJsonReply(response, JsonText(answer), 200);
}

}  // namespace

// Tried in this order; the first whose method and path match answers.
const TSharedMediaManager::RouteEntry TSharedMediaManager::kRoutes[] = {
    {"GET", "/api/media/fetch", false, false, &TSharedMediaManager::FetchFeed, web::BodyKind::Small},
    {"GET", "/api/media/icon", false, false, &TSharedMediaManager::ServeIcon, web::BodyKind::Small},
    {"GET", "/api/media/stream", false, false, &TSharedMediaManager::RedirectStream, web::BodyKind::Small},
    {"GET", media::kMediaFilePrefix, true, false, &TSharedMediaManager::ServeMediaFile, web::BodyKind::Small},
    {"GET", kLocalPrefix, true, false, &TSharedMediaManager::ServeLocalTrack, web::BodyKind::Small},
    {"GET", kLocalArtPrefix, true, false, &TSharedMediaManager::ServeLocalArtwork, web::BodyKind::Small},
    {"GET", "/api/media/files", false, false, &TSharedMediaManager::ListFiles, web::BodyKind::Small},
    {"DELETE", media::kMediaFilePrefix, true, false, &TSharedMediaManager::DeleteNamedInPath, web::BodyKind::Small},
    {"GET", "/api/media/record/status", false, false, &TSharedMediaManager::RecordingStatus, web::BodyKind::Small},
    {"POST", "/api/media/delete", false, true, &TSharedMediaManager::DeleteNamedInBody, web::BodyKind::Small},
    {"POST", "/api/media/download", false, true, &TSharedMediaManager::Download, web::BodyKind::Small},
    {"POST", "/api/media/upload", false, false, &TSharedMediaManager::Upload, web::BodyKind::WholeFile},
    {"POST", "/api/media/record/start", false, true, &TSharedMediaManager::StartRecording, web::BodyKind::Small},
    {"POST", "/api/media/record/stop", false, true, &TSharedMediaManager::StopRecording, web::BodyKind::Small},
    {"POST", "/api/media/pick-folder", false, true, &TSharedMediaManager::PickFolder, web::BodyKind::Small},
    {"POST", "/api/media/scan-folder", false, true, &TSharedMediaManager::ScanFolder, web::BodyKind::Small},
};

// Members are initialised in the order the class declares them, so baseDir_ must stay declared
// before the folders and the store built from it, and tools_ before recorder_. The recorder reads
// tools_, not the parameter, which has been moved from by then. A base of "/srv/app" gives the
// media folder "/srv/app/data/media/".
TSharedMediaManager::TSharedMediaManager(const std::string& baseDir, MediaTools tools)
    : baseDir_(WithTrailingSlash(baseDir)),
      mediaDir_(baseDir_ + "data/media/"),
      iconCacheDir_(baseDir_ + "data/icon_cache/"),
      tools_(std::move(tools)),
      recorder_(tools_.curl, mediaDir_, tools_.maxRecordingTime),
      localTracks_(StateDatabasePath(baseDir_)) {
    // A folder that cannot be made shows later, as a failure of the route that needs it.
    EnsureFolder(mediaDir_);
    EnsureFolder(iconCacheDir_);
}

// Stops the recorder so that a recording does not outlast its manager, under the same lock the
// handlers use.
TSharedMediaManager::~TSharedMediaManager() {
    std::lock_guard guard(lock_);
    recorder_.Stop();
}

// False means the path lies outside the prefix and the response is untouched, so the caller may
// offer the request elsewhere. Anything under the prefix gives true, including an unknown route or
// a failed action, since those have been answered here. The marking comes after the catch blocks
// so that error replies get it as well.
bool TSharedMediaManager::HandleMediaRequest(const web::Request& request, web::Response& response) {
    if (!StartsWith(request.path, kMediaPrefix)) return false;
    try {
        Dispatch(request, response);
    } catch (const std::exception& failure) {
        // The handler may have set a status, headers or part of a body before it threw; the error
        // reply must not be mixed with them.
        response.Clear();
        media::SendJsonReply(response, JsonErrorText(failure.what()), 500);
    } catch (...) {
        response.Clear();
        media::SendJsonReply(response, JsonErrorText("The media action failed unexpectedly."), 500);
    }
    // Every media answer may carry someone else's bytes (a feed, artwork, a
    // stored or local file): none of it may run as the engine's own page.
    MarkContentFromElsewhere(response);
    return true;
}

// Uses the same lookup and the same upper-casing as Dispatch, so the body limit and the handler
// come from one route. "post" with "/api/media/upload" gives WholeFile; a request without a route
// gives nothing.
std::optional<web::BodyKind> TSharedMediaManager::BodyKindFor(std::string_view method, std::string_view path) const {
    const RouteEntry* route = FindRoute(ToUpperAscii(method), path);
    if (!route) return std::nullopt;
    return route->bodyLimit;
}

// Methods are compared exactly, so callers pass them in upper case. The pointer leads into the
// static table and stays valid.
const TSharedMediaManager::RouteEntry* TSharedMediaManager::FindRoute(std::string_view method, std::string_view path) {
    for (const RouteEntry& route : kRoutes) {
        if (method != route.method) continue;
        // A route without the prefix flag needs the whole path, so a POST to "/api/media/upload/"
        // finds nothing. A prefix route also matches with nothing after it; its handler then gets
        // an empty rest.
        if (route.prefix ? StartsWith(path, route.path) : path == route.path) return &route;
    }
    return nullptr;
}

void TSharedMediaManager::Dispatch(const web::Request& request, web::Response& response) {
    const std::string method = ToUpperAscii(request.method);
    const std::string_view path = request.path;
    if (const RouteEntry* route = FindRoute(method, path)) {
        // A body that is not a JSON object counts as an empty one, so the handler meets missing
        // fields and falls back on its own defaults or errors: a scan with a broken body takes the
        // default folder.
        const boost::json::object body =
            route->readsBody ? ParseJsonObject(request.body).value_or(boost::json::object()) : boost::json::object();
        // The rest is a view cut from the request's path, and the body is a local of this block,
        // so a handler must not keep either beyond its call.
        const Call call{request, route->prefix ? path.substr(route->path.size()) : std::string_view(), body};
        return (this->*route->handler)(call, response);
    }
    media::SendJsonReply(response, JsonErrorText("Media action is not available."), 404);
}

// Worked out for each request, because it depends on the address of the one who asks as well as on
// the configured policy.
OutboundPolicy TSharedMediaManager::PolicyFor(const Call& call) const {
    return PolicyForClient(call.request.peerAddress, tools_.outbound);
}

void TSharedMediaManager::FetchFeed(const Call& call, web::Response& response) {
    media::FetchFeed(tools_.curl, UrlQueryParam(call.request), PolicyFor(call), response);
}

void TSharedMediaManager::ServeIcon(const Call& call, web::Response& response) {
    media::ServeIcon(tools_.curl, iconCacheDir_, UrlQueryParam(call.request), PolicyFor(call), response);
}

void TSharedMediaManager::RedirectStream(const Call& call, web::Response& response) {
    media::RedirectStream(UrlQueryParam(call.request), response);
}

void TSharedMediaManager::ServeMediaFile(const Call& call, web::Response& response) {
    // Decoding comes first: a "%2F" checked while still encoded would turn into a slash only after
    // the name had been made.
    const std::string name = media::SafeMediaFileName(media::UrlDecode(call.rest), ".mp3");
    media::ServeAudioFile(mediaDir_ + name, call.request, response);
}

std::optional<std::string> TSharedMediaManager::LocalTrackPath(std::string_view id) {
    return localTracks_.PathFor(id);
}

void TSharedMediaManager::ServeLocalTrack(const Call& call, web::Response& response) {
    // The id is used without URL decoding, as "loc_" and digits need no escaping.
    const std::optional<std::string> path = LocalTrackPath(call.rest);
    // The store keeps the rows of files that have since been moved or deleted, so a known id does
    // not prove that there is a file.
    if (!path || !FileExists(*path))
        return media::SendJsonReply(
            response, JsonErrorText("Local track could not be found. Re-scan your music folder."), 404);
    media::ServeAudioFile(*path, call.request, response);
}

void TSharedMediaManager::ServeLocalArtwork(const Call& call, web::Response& response) {
    const std::optional<std::string> path = LocalTrackPath(call.rest);
    const std::optional<std::string> picture =
        path && FileExists(*path) ? media::ReadEmbeddedPicture(*path) : std::nullopt;
    // An unknown id, a missing file, a track without a picture and bytes of no recognised image
    // type all end with an empty type and share one 404. That return is also why the picture can
    // be dereferenced further down.
    const std::string_view type = picture ? media::SniffImageType(*picture) : std::string_view();
    if (type.empty())
        return media::SendJsonReply(response, JsonErrorText("This track has no cover picture."), 404);
    response.status = 200;
    response.SetHeader("Content-Type", type);
    // The id stands for one file; a changed picture shows after a rescan at the latest a day later.
    response.SetHeader("Cache-Control", "private, max-age=86400");
    response.body = *picture;
}

void TSharedMediaManager::ListFiles(const Call&, web::Response& response) {
    media::ListMediaFiles(mediaDir_, localTracks_, offlineAnswers_, response);
}

void TSharedMediaManager::DeleteNamedInPath(const Call& call, web::Response& response) {
    media::DeleteMediaFile(mediaDir_, media::UrlDecode(call.rest), response);
    // Sent whether or not a file was deleted, because the outcome goes only into the response. A
    // listener should take it as a reason to look again, not as proof of a change.
    TellOfflineFilesChanged();
}

void TSharedMediaManager::RecordingStatus(const Call&, web::Response& response) {
    std::lock_guard guard(lock_);
    SendRecording(response, recorder_.Current());
}

void TSharedMediaManager::DeleteNamedInBody(const Call& call, web::Response& response) {
    // The name comes from JSON, which has no percent escapes; decoding it here would change a file
    // name that really contains "%20".
    media::DeleteMediaFile(mediaDir_, GetString(call.body, "fileName"), response);
    TellOfflineFilesChanged();
}

void TSharedMediaManager::Download(const Call& call, web::Response& response) {
    media::DownloadToMedia(tools_.curl, mediaDir_, call.body, PolicyFor(call), response);
    TellOfflineFilesChanged();
}

void TSharedMediaManager::Upload(const Call& call, web::Response& response) {
    // Takes the raw request body, since this route's body is the file itself and Dispatch did not
    // parse it.
    media::UploadToMedia(mediaDir_, call.request.body, response);
    TellOfflineFilesChanged();
}

void TSharedMediaManager::StartRecording(const Call& call, web::Response& response) {
    const std::string address = GetTrimmedString(call.body, "url");
    const std::string station = GetTrimmedString(call.body, "station", "Live Radio");
    if (!media::IsWebUrl(address))
        return media::SendJsonReply(response, JsonErrorText("Start playing a live station first before recording."),
                                    400);
    std::string fileName;
    Status started;
    bool unreachable = false;
    {
        // Held for the whole start, so status and stop requests wait until its outcome is known,
        // and let go before the reply is written.
        std::lock_guard guard(lock_);
        started = recorder_.Start(address, station, GetTrimmedString(call.body, "ext", "mp3"), PolicyFor(call),
                                  fileName, unreachable);
    }
    // Tested before the general failure so that an unreachable station answers 502, a fault on the
    // far side, and not the 500 used for other failures to start.
    if (unreachable)
        return media::SendJsonReply(
            response, JsonErrorText("Could not reach that station right now. Check your connection and try again."),
            502);
    if (!started) return media::SendJsonReply(response, JsonErrorText(started.message), 500);
    boost::json::object answer;
    answer["ok"] = true;
    answer["recording"] = true;
    answer["fileName"] = fileName;
    answer["station"] = station;
    media::SendJsonReply(response, JsonText(answer), 200);
}

void TSharedMediaManager::StopRecording(const Call&, web::Response& response) {
    media::RecordingSummary summary;
    {
        // Released before the listener is told: one that called back into a recording method under
        // this lock would deadlock.
        std::lock_guard guard(lock_);
        summary = recorder_.Stop();
    }
    // A recording of exactly the minimum size counts as kept. A shorter one still answers with
    // status 200, so the page has to read "ok"; it gets an error text in place of a "localUrl".
    const bool kept = summary.sizeBytes >= media::kMinRecordingBytes;
    TellOfflineFilesChanged();
    boost::json::object answer;
    answer["ok"] = kept;
    answer["recording"] = false;
    answer["fileName"] = summary.fileName;
    answer["station"] = summary.station;
    answer["sizeBytes"] = summary.sizeBytes;
    answer["durationSecs"] = summary.durationSecs;
    if (kept)
        answer["localUrl"] = std::string(media::kMediaFilePrefix) + summary.fileName;
    else
        answer["error"] = "Recording stopped before audio data arrived. Try recording for a few seconds.";
    media::SendJsonReply(response, JsonText(answer), 200);
}

void TSharedMediaManager::PickFolder(const Call&, web::Response& response) {
    const media::FolderChoice choice = media::PickMusicFolder();
    // Checked before the empty folder, which is also what a missing dialog leaves. Both replies
    // say "cancelled", and only "dialogUnavailable" lets the page tell that no dialog could be
    // shown.
    if (!choice.dialogAvailable)
        return media::SendJsonReply(response, R"({"ok":false,"cancelled":true,"dialogUnavailable":true})", 200);
    if (choice.folder.empty()) return media::SendJsonReply(response, R"({"ok":false,"cancelled":true})", 200);
    boost::json::object answer;
    answer["ok"] = true;
    answer["folder"] = choice.folder;
    media::SendJsonReply(response, JsonText(answer), 200);
}

void TSharedMediaManager::ScanFolder(const Call& call, web::Response& response) {
    std::string folder = GetTrimmedString(call.body, "folder");
    // The default may not exist either, so the folder check comes after this and covers both
    // cases. ScanFolderAnswer relies on it, as it expects an existing folder.
    if (folder.empty()) folder = media::DefaultMusicFolder();
    if (!IsDirectory(folder))
        return media::SendJsonReply(
            response, R"({"ok":false,"error":"That folder could not be found on this device.","tracks":[]})", 200);
    // The empty braces ask for the default scan limits. The listener may be unset and is then
    // passed on as an empty function, just like the parameter's own default.
    media::SendJsonReply(response, media::ScanFolderAnswer(folder, localTracks_, scanAnswers_, {}, events_.folderScanned),
                         200);
}

void TSharedMediaManager::TellOfflineFilesChanged() const {
    // Calling an empty std::function throws, and HandleMediaRequest would then report a 500 for an
    // action that had already been carried out.
    if (events_.offlineFilesChanged) events_.offlineFilesChanged();
}
