#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <span>
#include <string_view>

class TOrvaneManager;

// What a workspace route handler is given.
struct RouteInput {
    TOrvaneManager& manager;
    const web::Request& request;  // raw path and query; the body with any sign-in token taken out
    const boost::json::object& body;  // the request object; empty for routes that read no body
};

using RouteHandler = WorkspaceAnswer (*)(const RouteInput&);

// The largest request body a workspace route accepts unless it says otherwise.
inline constexpr uint64_t kWorkspaceBodyLimit = 1024 * 1024;

// One row of a service's route table. Paths are matched exactly and only for
// the method named; a route that reads a body gets the body as a JSON object
// (empty when the body is empty, not JSON or not an object).
struct WorkspaceRoute {
    std::string_view method;
    std::string_view path;
    RouteHandler handler;
    bool readsBody;
    uint64_t bodyLimit = kWorkspaceBodyLimit;
};

// Each service folder declares its table with a function of this shape.
using RouteTable = std::span<const WorkspaceRoute>;
