#pragma once

#include "lib/http/http_message.h"
#include "music/music_db.h"

// The player's JSON API over the state store (state read, search, section
// saves, preferences, presets). The caller holds the request lock.
void AnswerPlayerApi(TMusicDB& store, const web::Request& request, web::Response& response);
