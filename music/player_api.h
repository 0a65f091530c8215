#pragma once

#include "lib/http/http_message.h"
#include "music/music_db.h"
#include "music/request_context.h"

#include <optional>
#include <string_view>
#include <vector>

// The player's JSON API over the state store (state read, search, section
// saves, preferences, presets). The caller holds the request lock.
void AnswerPlayerApi(TMusicDB& store, const web::Request& request, web::Response& response);

// The request body the player API's route for this method and raw path accepts
// (small for paths it does not know).
web::BodyKind PlayerApiBodyKind(std::string_view method, std::string_view path);

// What the player API's route for this method and raw path declares; nothing
// for paths it does not know. Its routes read their bodies themselves.
std::optional<RouteRule> PlayerApiRule(std::string_view method, std::string_view path);

// Every row of the player API's table.
std::vector<DeclaredRoute> PlayerApiRoutes();
