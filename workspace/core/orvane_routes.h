#pragma once

#include "lib/http/http_message.h"
#include "music/service_parts.h"

class TOrvaneManager;

// Finds the route for a request under "/api/orvane/" and answers it; an
// unknown path, or a known one with another method, answers 404.
WorkspaceAnswer AnswerWorkspaceRoute(TOrvaneManager& manager, const web::Request& request);
