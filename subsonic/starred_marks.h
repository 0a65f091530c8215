#pragma once

#include "common/status.h"
#include "subsonic/subsonic_answer.h"

#include <string_view>

namespace subsonic {

struct Services;

// The member of a Library favourite that says when it was starred, and the
// time shown for a favourite the player added without one.
inline constexpr std::string_view kStarredAtMember = "starredAt";
inline constexpr std::string_view kUnknownStarTime = "1970-01-01T00:00:00Z";

// Sets "starred" on every song, album and artist of the answer that is a
// Library favourite or starred in an app and shows no star time yet. The
// stars are read once for the whole answer, and only when it lists any.
Status MarkStarred(Services& services, Element& body);

}  // namespace subsonic
