#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"

#include <optional>
#include <string_view>

class TOrvaneManager;

// Finds the route for a request under "/api/orvane/" and answers it; an
// unknown path, or a known one with another method, answers 404.
WorkspaceAnswer AnswerWorkspaceRoute(TOrvaneManager& manager, const web::Request& request);

// The request body the route for this method and raw path accepts; nothing for unknown routes.
std::optional<web::BodyKind> WorkspaceBodyLimit(std::string_view method, std::string_view path);
