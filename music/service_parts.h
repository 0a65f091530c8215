#pragma once

#include "lib/http/http_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The two routers that sit in front of the player API. The HTTP service owns
// them and offers every request to the workspace router first, then to the
// media router; either may be absent.

struct WorkspaceAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

class WorkspaceRouter {
public:
    virtual ~WorkspaceRouter() = default;
    // Reads the method, raw path, raw query and body; true when it answered.
    virtual bool Route(const web::Request& request, WorkspaceAnswer& answer) = 0;
    // For a request it did not answer: the body that the steps after it see
    // instead of the request's own (a sign-in token carried in the body is
    // taken out of it), or nothing to keep the body as it is.
    virtual std::optional<std::string> BodyForLaterSteps(const web::Request&) { return std::nullopt; }
    // Runs once when the service is torn down, before the router is freed.
    virtual void Shutdown() {}
    // Tells the router the port the service listens on, which is higher than
    // the configured one when that was taken.
    virtual void ServingOnPort(uint16_t) {}
    // The body its route for this method and raw path accepts; nothing when no route matches.
    virtual std::optional<web::BodyKind> BodyKindFor(std::string_view, std::string_view) const { return std::nullopt; }
};

// The same request with another body.
inline web::Request RequestWithBody(const web::Request& request, std::string body) {
    web::Request copy;
    copy.method = request.method;
    copy.target = request.target;
    copy.path = request.path;
    copy.query = request.query;
    copy.headers = request.headers;
    copy.body = std::move(body);
    copy.peerAddress = request.peerAddress;
    return copy;
}

class MediaRouter {
public:
    virtual ~MediaRouter() = default;
    // True when it handled the request and filled the response itself.
    virtual bool Route(const web::Request& request, web::Response& response) = 0;
    // The body its route for this method and raw path accepts; nothing when no route matches.
    virtual std::optional<web::BodyKind> BodyKindFor(std::string_view, std::string_view) const { return std::nullopt; }
};

// The collection index's routes (a router like the media one), which also
// follows the saves of the state store.
class CollectionRouter : public MediaRouter {
public:
    // A section was saved (called after the commit, under the request lock).
    virtual void SectionSaved(std::string_view section) = 0;
};

struct ServiceParts {
    std::unique_ptr<WorkspaceRouter> workspace;
    std::unique_ptr<MediaRouter> media;
    std::unique_ptr<CollectionRouter> collection;
};
