#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"
#include "workspace/core/request_gate.h"
#include "workspace/core/workspace_route.h"

#include <optional>
#include <string_view>
#include <vector>

class TOrvaneManager;

// The function that gives a service's table.
using RouteTableFunction = RouteTable (*)();

// The route tables a router walks, one per service, given by whoever builds
// the router: the core knows no service.
class RouteTables {
public:
    explicit RouteTables(std::vector<RouteTableFunction> tables) : tables_(std::move(tables)) {}

    // Finds the route for a request under "/api/orvane/" and answers it; an
    // unknown path, or a known one with another method, answers 404.
    WorkspaceAnswer Answer(TOrvaneManager& manager, RequestGate& gate, const RequestContext& context) const;
    // What the route for this method and path declares; nothing when none answers them.
    std::optional<RouteRule> Rule(std::string_view method, std::string_view path) const;
    // The body limit of the route for this method and path; nothing when none answers them.
    std::optional<web::BodyKind> BodyLimit(std::string_view method, std::string_view path) const;
    // Every row of every table.
    std::vector<DeclaredRoute> Rows() const;

private:
    const WorkspaceRoute* Find(std::string_view method, std::string_view path) const;

    std::vector<RouteTableFunction> tables_;
};
