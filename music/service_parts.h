#pragma once

#include "lib/http/http_message.h"
#include "music/request_context.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two routers that sit in front of the player API. The HTTP service owns
// them and offers every request to the workspace router first, then to the
// media router; either may be absent.

struct WorkspaceAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<web::Header> headers;  // further header lines, such as "Retry-After"
    // When set, the body is what this writes instead: answers too large to
    // hold in memory, sent as they are made (the connection then closes).
    std::function<void(web::StreamWriter&)> stream = nullptr;
};

// Answers a player API call made from inside the process (team sync replays
// and the state they read), under the request lock, with no gate before it.
using LocalPlayerCall = std::function<web::Response(const web::Request&)>;

class WorkspaceRouter {
public:
    virtual ~WorkspaceRouter() = default;
    // Reads the method, raw path, raw query and the context's body; true when it answered.
    // Its gate decides on every request here, those it does not answer included.
    virtual bool Route(RequestContext& context, WorkspaceAnswer& answer) = 0;
    // Runs once when the service is torn down, before the router is freed.
    virtual void Shutdown() {}
    // What to run around a restore of record files, which replaces tables of
    // the state store over another connection: `before` runs before the first
    // file is written, `after` once the last one is (whether or not all were).
    virtual void WatchRestores(std::function<void()>, std::function<void()>) {}
    // Tells the router the port the service listens on, which is higher than
    // the configured one when that was taken.
    virtual void ServingOnPort(uint16_t) {}
    // The body its route for this method and raw path accepts; nothing when no route matches.
    virtual std::optional<web::BodyKind> BodyKindFor(std::string_view, std::string_view) const { return std::nullopt; }
    // What its route for this method and raw path declares; nothing when no route matches.
    virtual std::optional<RouteRule> RuleFor(std::string_view, std::string_view) const { return std::nullopt; }
    // Gives the router the player API's in-process entry; an empty one takes it back
    // (the service does so before it frees the router).
    virtual void ConnectPlayer(LocalPlayerCall) {}
};

class MediaRouter {
public:
    virtual ~MediaRouter() = default;
    // True when it handled the request and filled the response itself.
    virtual bool Route(const web::Request& request, web::Response& response) = 0;
    // The body its route for this method and raw path accepts; nothing when no route matches.
    virtual std::optional<web::BodyKind> BodyKindFor(std::string_view, std::string_view) const { return std::nullopt; }
    // What its route for this method and raw path declares; nothing when no route matches.
    virtual std::optional<RouteRule> RuleFor(std::string_view, std::string_view) const { return std::nullopt; }
};

// The collection index's routes (a router like the media one), which also
// follows the saves of the state store.
class CollectionRouter : public MediaRouter {
public:
    // A section was saved (called after the commit, under the request lock),
    // with its new revision and the text stored, valid during the call.
    virtual void SectionSaved(std::string_view section, int64_t revision, std::string_view text) = 0;
};

// The phone apps' protocol under "/rest/" and its settings routes. It reads
// the request as the gate read it, since its routes need the member the
// sign-in token names.
class PhoneAppsRouter {
public:
    virtual ~PhoneAppsRouter() = default;
    // True when it answered; the response is then complete.
    virtual bool Route(RequestContext& context, web::Response& response) = 0;
    virtual std::optional<web::BodyKind> BodyKindFor(std::string_view, std::string_view) const { return std::nullopt; }
    virtual std::optional<RouteRule> RuleFor(std::string_view, std::string_view) const { return std::nullopt; }
};

struct ServiceParts {
    std::unique_ptr<WorkspaceRouter> workspace;
    std::unique_ptr<MediaRouter> media;
    std::unique_ptr<CollectionRouter> collection;
    // Uses the three above, so the service frees it first.
    std::unique_ptr<PhoneAppsRouter> phoneApps;
};
