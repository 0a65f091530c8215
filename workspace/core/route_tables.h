#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"

#include <cstdint>
#include <optional>
#include <string_view>

class TOrvaneManager;

// Finds the route for a request under "/api/orvane/" in the services' tables
// and answers it; an unknown path, or a known one with another method, answers 404.
WorkspaceAnswer AnswerWorkspaceRoute(TOrvaneManager& manager, const web::Request& request);

// The body limit of the workspace route for this method and path; nothing
// when no workspace route answers them.
std::optional<uint64_t> WorkspaceBodyLimit(std::string_view method, std::string_view path);
