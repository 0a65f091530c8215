#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"
#include "workspace/core/request_gate.h"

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
    const RequestContext& context;   // the sign-in token and the body's action, as the gate read them
    RequestGate& gate;               // the gate that let the request in, for what a route does on its behalf
};

using RouteHandler = WorkspaceAnswer (*)(const RouteInput&);

// One row of a service's route table. Paths are matched exactly and only for
// the method named; a route that reads a body gets the body as a JSON object
// (empty when the body is empty, not JSON or not an object). The right is
// what the staff gate asks of the caller when staff access is on.
struct WorkspaceRoute {
    std::string_view method;
    std::string_view path;
    RouteRight right;
    RouteHandler handler;
    bool readsBody;
    web::BodyKind bodyLimit = web::BodyKind::Small;  // the largest body it accepts
};

// Each service folder declares its table with a function of this shape.
using RouteTable = std::span<const WorkspaceRoute>;
