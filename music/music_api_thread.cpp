#include "music/music_api_thread.h"

#include "lib/http/answer_compression.h"
#include "lib/http/precompressed_file.h"
#include "lib/http/reply.h"
#include "common/text.h"
#include "common/url_codec.h"
#include "music/cross_site_guard.h"
#include "music/player_api.h"
#include "platform/file_io.h"
#include "platform/program_paths.h"

#include <algorithm>

namespace {

constexpr std::string_view kTrackIconPrefix = "/api/track-icon/";
constexpr std::string_view kStateEventsPath = "/api/state/events";
// Parts of the interface loaded on first use, named by their content by the interface build.
constexpr std::string_view kInterfaceChunkPrefix = "/chunks/";

struct InterfaceFile {
    std::string_view path;
    std::string_view file;
    std::string_view contentType;
};

constexpr InterfaceFile kInterfaceFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/fonts/fontawesome.ttf", "fontawesome.ttf", "font/ttf"},
    {"/app-icon.png", "app-icon.png", "image/png"},
};

// A chunk name the build makes: letters, digits, "-" and "_", then ".js". Nothing else can
// reach a file outside ui/chunks/ or a file that is not a chunk.
bool IsChunkName(std::string_view name) {
    constexpr std::string_view kExtension = ".js";
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) return false;
    const std::string_view stem = name.substr(0, name.size() - kExtension.size());
    return std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

TMusicApiThread::TMusicApiThread(TMusicDB& store, std::string baseFolder, uint16_t port, ServiceParts parts,
                                 web::ServerLimits limits)
    : store_(store),
      baseFolder_(WithTrailingSlash(std::move(baseFolder))),
      port_(port),
      limits_(limits),
      stateEvents_(limits.streamHeartbeat),
      server_(NewServer()),
      parts_(std::move(parts)) {
    trackIcons_.Load(UiPath("track_icons.json"));
    if (parts_.workspace)
        parts_.workspace->ConnectPlayer([this](const web::Request& request) { return AnswerLocalPlayerCall(request); });
    // Saves reach the store only under the request lock, so this runs there too.
    store_.SetSaveListener([this](std::string_view section, int64_t revision, std::string_view text) {
        stateEvents_.Publish(section, revision);
        if (parts_.collection) parts_.collection->SectionSaved(section, revision, text);
    });
    if (parts_.workspace)
        parts_.workspace->WatchRestores([this] { HoldSavesForRestore(); }, [this] { AnnounceRestore(); });
}

TMusicApiThread::~TMusicApiThread() {
    StopServer();
    WaitFor();
    server_.reset();
    {
        std::lock_guard lock(requestLock_);
        store_.SetSaveListener(nullptr);
    }
    parts_.phoneApps.reset();
    parts_.media.reset();
    parts_.collection.reset();
    if (parts_.workspace) {
        parts_.workspace->ConnectPlayer(nullptr);
        parts_.workspace->Shutdown();
        parts_.workspace.reset();
    }
}

std::unique_ptr<web::Server> TMusicApiThread::NewServer() {
    return std::make_unique<web::Server>(
        [this](web::Request& request, web::Response& response) { HandleRequest(request, response); }, limits_,
        [this](std::string_view method, std::string_view path) { return BodyKindFor(method, path); });
}

// Asked in the order HandleRequest offers requests to the routers.
web::BodyKind TMusicApiThread::BodyKindFor(std::string_view method, std::string_view path) const {
    if (parts_.workspace)
        if (const auto kind = parts_.workspace->BodyKindFor(method, path)) return *kind;
    if (parts_.media)
        if (const auto kind = parts_.media->BodyKindFor(method, path)) return *kind;
    if (parts_.collection)
        if (const auto kind = parts_.collection->BodyKindFor(method, path)) return *kind;
    if (parts_.phoneApps)
        if (const auto kind = parts_.phoneApps->BodyKindFor(method, path)) return *kind;
    return PlayerApiBodyKind(method, path);
}

void TMusicApiThread::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TMusicApiThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void TMusicApiThread::StopServer() {
    stateEvents_.Close();  // open event streams end at once instead of at their next heartbeat
    std::lock_guard lock(serverLock_);
    stopRequested_ = true;
    if (server_) server_->Stop();
}

Status TMusicApiThread::WaitUntilListening() {
    if (!thread_.joinable()) return Status::Failure("The engine's server was not started.");
    return listenFuture_.get();
}

void TMusicApiThread::Execute() {
    const Status listened = ListenOnFirstFreePort();
    if (listened.ok && parts_.workspace) parts_.workspace->ServingOnPort(port_);
    listening_ = listened.ok;
    listenOutcome_.set_value(listened);
    if (!listened.ok) return;
    server_->Serve();  // only this thread replaces server_, and it no longer does
    listening_ = false;
}

Status TMusicApiThread::ListenOnFirstFreePort() {
    const int first = port_;
    const int last = std::min(first + kBindAttempts - 1, 65535);
    std::string refusal;
    for (int candidate = first; candidate <= last; ++candidate) {
        std::lock_guard lock(serverLock_);
        if (stopRequested_) return Status::Failure("The engine was stopped before it could listen.");
        port_ = static_cast<uint16_t>(candidate);
        Status listened = server_->Listen(port_);
        if (listened.ok) return listened;
        refusal = std::move(listened.message);
    }
    return Status::Failure("No port from " + std::to_string(first) + " to " + std::to_string(last) +
                           " could be used (" + refusal + ").");
}

// Asked in the order HandleRequest offers requests to the routers.
RouteRule TMusicApiThread::RuleFor(std::string_view method, std::string_view path) const {
    if (parts_.workspace)
        if (const auto rule = parts_.workspace->RuleFor(method, path)) return *rule;
    if (parts_.media)
        if (const auto rule = parts_.media->RuleFor(method, path)) return *rule;
    if (parts_.collection)
        if (const auto rule = parts_.collection->RuleFor(method, path)) return *rule;
    if (parts_.phoneApps)
        if (const auto rule = parts_.phoneApps->RuleFor(method, path)) return *rule;
    if (const auto rule = PlayerApiRule(method, path)) return *rule;
    return RuleWithoutRow(method);
}

void TMusicApiThread::HandleRequest(web::Request& request, web::Response& response) {
    RouteRequest(request, response);
    CompressLargeJsonAnswer(request, response);
}

void TMusicApiThread::RouteRequest(web::Request& request, web::Response& response) {
    if (!IsSameSiteRequest(request, port_)) return SendJson(response, std::string(kCrossSiteRefusedJson), 403);

    if (request.method == "GET" && (request.path == "/favicon.ico" || request.path == "/app-icon.ico"))
        return ServeAppIcon(response);
    // Read once: the token leaves the body here, before any router sees it.
    RequestContext context = ReadRequestContext(request, RuleFor(request.method, request.path));
    if (parts_.workspace && AnswerFromWorkspace(context, response)) return;
    if (parts_.phoneApps && parts_.phoneApps->Route(context, response)) return;
    AnswerAfterWorkspace(request, response);
}

web::Response TMusicApiThread::AnswerLocalPlayerCall(const web::Request& request) {
    web::Response response;
    try {
        std::lock_guard lock(requestLock_);
        AnswerPlayerApi(store_, request, response);
    } catch (const std::exception& error) {
        SendJsonError(response, error.what(), 500);
    }
    return response;
}

void TMusicApiThread::AnswerAfterWorkspace(const web::Request& request, web::Response& response) {
    if (parts_.media && parts_.media->Route(request, response)) return;
    if (parts_.collection && parts_.collection->Route(request, response)) return;

    try {
        AnswerFromInterface(request, response);
    } catch (const std::exception& error) {
        SendJsonError(response, error.what(), 500);
    }
}

bool TMusicApiThread::AnswerFromWorkspace(RequestContext& context, web::Response& response) {
    WorkspaceAnswer answer;
    if (!parts_.workspace->Route(context, answer)) return false;
    response.status = answer.status;
    response.SetHeader("Content-Type", answer.contentType);
    response.SetHeader("Connection", "close");
    response.SetHeader("Cache-Control", "no-cache");
    for (const web::Header& header : answer.headers) response.SetHeader(header.name, header.value);
    response.body = std::move(answer.body);  // bytes are kept exactly, binary or text
    response.stream = std::move(answer.stream);
    return true;
}

void TMusicApiThread::AnswerFromInterface(const web::Request& request, web::Response& response) {
    const std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
    // A HEAD of an interface file has the headers its GET would have.
    if (request.method == "GET" || request.method == "HEAD")
        for (const auto& file : kInterfaceFiles)
            if (file.path == path) return ServeInterfaceFile(request, response, UiPath(file.file), file.contentType);
    if (request.method == "GET") {
        if (StartsWith(path, kInterfaceChunkPrefix)) return ServeInterfaceChunk(request, path.substr(kInterfaceChunkPrefix.size()), response);
        if (StartsWith(path, kTrackIconPrefix)) {
            const std::string key = Trim(PercentDecode(path.substr(kTrackIconPrefix.size())));
            if (!trackIcons_.Serve(key, response)) {
                response.status = 404;
                response.SetHeader("Connection", "close");
                response.body.clear();
            }
            return;
        }
        if (path == kStateEventsPath) return OpenStateEvents(response);
    }
    std::lock_guard lock(requestLock_);
    AnswerPlayerApi(store_, request, response);
}

void TMusicApiThread::ServeInterfaceChunk(const web::Request& request, std::string_view name, web::Response& response) {
    if (!IsChunkName(name)) return SendNotFoundText(response);
    ServeInterfaceFile(request, response, UiPath("chunks/" + std::string(name)), "application/javascript; charset=utf-8");
    // A chunk's name changes with its content, so a copy never goes stale.
    if (response.status == 200) response.SetHeader("Cache-Control", "public, max-age=31536000, immutable");
}

void TMusicApiThread::OpenStateEvents(web::Response& response) {
    // Listening starts before the revisions are read, so no save falls between them.
    auto listener = stateEvents_.Listen();
    std::array<int64_t, TMusicDB::kSectionNames.size()> revisions{};
    {
        std::lock_guard lock(requestLock_);
        if (Status read = store_.GetRevisions(revisions); !read.ok) return SendJsonError(response, read.message, 500);
    }
    for (size_t i = 0; i < revisions.size(); ++i) stateEvents_.Tell(*listener, TMusicDB::kSectionNames[i], revisions[i]);
    response.status = 200;
    response.SetHeader("Content-Type", "text/event-stream; charset=utf-8");
    response.SetHeader("Cache-Control", "no-cache");
    response.SetHeader("Connection", "close");
    response.stream = [this, listener](web::StreamWriter& out) { stateEvents_.Serve(*listener, out); };
}

void TMusicApiThread::HoldSavesForRestore() {
    requestLock_.lock();  // released by AnnounceRestore, on the same thread
    if (!store_.GetRevisions(revisionsBeforeRestore_).ok) revisionsBeforeRestore_.fill(0);
}

void TMusicApiThread::AnnounceRestore() {
    std::lock_guard lock(requestLock_, std::adopt_lock);
    TMusicDB::Revisions raised{};
    if (!store_.RaiseRevisionsAbove(revisionsBeforeRestore_, raised).ok) return;
    for (size_t i = 0; i < raised.size(); ++i) stateEvents_.Publish(TMusicDB::kSectionNames[i], raised[i]);
}

void TMusicApiThread::ServeAppIcon(web::Response& response) {
    const std::string icon = UiPath("app-icon.ico");
    if (FileExists(icon)) return ServeFile(response, icon, "image/x-icon");
    ServeFile(response, UiPath("app-icon.png"), "image/png");
}

std::string TMusicApiThread::UiPath(std::string_view name) const { return baseFolder_ + "ui/" + std::string(name); }
