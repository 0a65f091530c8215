#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"
#include "workspace/core/request_gate.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class TOrvaneManager;

// Finds the route for a request under "/api/orvane/" in the services' tables
// and answers it; an unknown path, or a known one with another method, answers 404.
WorkspaceAnswer AnswerWorkspaceRoute(TOrvaneManager& manager, RequestGate& gate, const RequestContext& context);

// What the workspace route for this method and path declares; nothing when none answers them.
std::optional<RouteRule> WorkspaceRouteRule(std::string_view method, std::string_view path);
// Every row of every service's table.
std::vector<DeclaredRoute> WorkspaceRoutes();

// The body limit of the workspace route for this method and path; nothing
// when no workspace route answers them.
std::optional<web::BodyKind> WorkspaceBodyLimit(std::string_view method, std::string_view path);
