#pragma once

#include "music/service_parts.h"

#include <string>
#include <string_view>

inline constexpr char kJsonContentType[] = "application/json; charset=utf-8";

// A JSON answer of the workspace router, in the engine's envelope.
WorkspaceAnswer JsonAnswer(std::string body, int status = 200);
WorkspaceAnswer JsonErrorAnswer(std::string_view message, int status);
