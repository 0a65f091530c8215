#pragma once

#include "lib/http/http_message.h"
#include "music/music_db.h"

#include <string_view>

// The player's JSON API over the state store (state read, search, section
// saves, preferences, presets). The caller holds the request lock.
void AnswerPlayerApi(TMusicDB& store, const web::Request& request, web::Response& response);

// The request body the player API's route for this method and raw path accepts
// (small for paths it does not know).
web::BodyKind PlayerApiBodyKind(std::string_view method, std::string_view path);
