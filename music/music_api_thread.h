#pragma once

#include "lib/http/http_server.h"
#include "music/music_db.h"
#include "music/service_parts.h"
#include "music/state_events.h"
#include "music/track_icons.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The engine's HTTP service: owns the server and decides who answers each
// request (application icon, workspace router, media router, interface files,
// track icons, then the player API over the state store).
class TMusicApiThread {
public:
    static constexpr int kBindAttempts = 16;

    // Builds everything; the thread itself starts with Start().
    TMusicApiThread(TMusicDB& store, std::string baseFolder, uint16_t port, ServiceParts parts = {},
                    web::ServerLimits limits = {});
    // Stops the server, waits for the thread, then frees the parts in order.
    ~TMusicApiThread();
    TMusicApiThread(const TMusicApiThread&) = delete;
    TMusicApiThread& operator=(const TMusicApiThread&) = delete;

    void Start();
    void StopServer();
    void WaitFor();
    // After Start: waits until the server listens, or has been refused every
    // port it may take (the given one and the next ones, kBindAttempts in all),
    // or was stopped first; the failure names the ports.
    Status WaitUntilListening();
    // The port served once WaitUntilListening has succeeded.
    uint16_t Port() const { return port_; }
    bool IsListening() const { return listening_; }

    // Takes the sign-in token out of the request's body.
    void HandleRequest(web::Request& request, web::Response& response);
    // The request body the route for this method and raw path accepts.
    web::BodyKind BodyKindFor(std::string_view method, std::string_view path) const;

private:
    void Execute();
    Status ListenOnFirstFreePort();
    std::unique_ptr<web::Server> NewServer();
    // What the route that will answer declares, from the routers in the order they are asked.
    RouteRule RuleFor(std::string_view method, std::string_view path) const;
    bool AnswerFromWorkspace(RequestContext& context, web::Response& response);
    // The player API for calls from inside the process (team sync replays).
    web::Response AnswerLocalPlayerCall(const web::Request& request);
    // The media router, the interface files, the track icons and the player API.
    void AnswerAfterWorkspace(const web::Request& request, web::Response& response);
    void RouteRequest(web::Request& request, web::Response& response);
    void AnswerFromInterface(const web::Request& request, web::Response& response);
    // A part of the interface loaded on first use (ui/chunks/NAME).
    void ServeInterfaceChunk(const web::Request& request, std::string_view name, web::Response& response);
    // GET "/api/state/events": a stream of section changes, starting with every
    // section's current revision so a screen that reconnects catches up.
    void OpenStateEvents(web::Response& response);
    // Around a restore of record files: saves wait until it is done, then every
    // section gets a revision above any handed out before and every open screen
    // hears of every section.
    void HoldSavesForRestore();
    void AnnounceRestore();
    void ServeAppIcon(web::Response& response);
    std::string UiPath(std::string_view name) const;

    TMusicDB& store_;
    std::string baseFolder_;
    std::atomic<uint16_t> port_;
    web::ServerLimits limits_;
    std::mutex requestLock_;
    std::mutex serverLock_;  // guards server_ replacement against StopServer
    bool stopRequested_ = false;
    std::atomic<bool> listening_{false};
    std::promise<Status> listenOutcome_;  // set once by the service thread, before it serves
    std::shared_future<Status> listenFuture_ = listenOutcome_.get_future().share();
    StateEvents stateEvents_;  // outlives server_, whose streams use it
    TMusicDB::Revisions revisionsBeforeRestore_{};  // guarded by requestLock_
    std::unique_ptr<web::Server> server_;
    ServiceParts parts_;
    TrackIconTable trackIcons_;
    std::thread thread_;
};
