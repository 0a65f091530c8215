#pragma once

#include "common/status.h"
#include "lib/sqlite/sqlite_db.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the phone apps keep that the player has no place for, in small tables beside the
// collection's: the albums and artists starred in an app (a starred song is a Library
// favourite of the player instead) and each app user's saved play queue.
namespace subsonic {

enum class StarKind { Album, Artist };

struct Starred {
    std::string id;
    std::string since;  // ISO 8601, UTC
};

struct PlayQueue {
    std::vector<std::string> songIds;
    std::string current;  // "" when none
    int64_t positionMs = 0;
    std::string changed;  // ISO 8601, UTC
    std::string changedBy;  // the app that saved it
};

// Each call makes the tables when they are missing; the caller serialises calls on the connection.
Status Star(sqlite::Database& database, StarKind kind, const std::string& id, const std::string& now);
Status Unstar(sqlite::Database& database, StarKind kind, const std::string& id);
// Newest first.
Status ReadStarred(sqlite::Database& database, StarKind kind, std::vector<Starred>& starred);

Status SavePlayQueue(sqlite::Database& database, const std::string& userName, const PlayQueue& queue);
// Nothing when the user saved none (or cleared it by saving an empty one).
Status ReadPlayQueue(sqlite::Database& database, const std::string& userName, std::optional<PlayQueue>& queue);

}  // namespace subsonic
