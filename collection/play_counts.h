#pragma once

#include "collection/collection_store.h"

#include <string>
#include <vector>

// Plays counted from the recently played list: each time a track comes to its
// top counts as one play of that track.
namespace collection {

// The tracks of the stored list that came to the top since `previousTop` (the
// key that was on top when it was last read), newest first; every track of the
// list when `previousTop` is no longer in it. `top` is the key on top now.
// The player's keys of the tracks of a stored list ("recent", "library"), in its order.
std::vector<std::string> SectionTrackKeys(sqlite::Database& database, std::string_view section);

std::vector<std::string> NewPlays(sqlite::Database& database, const std::string& previousTop, std::string& top);

}  // namespace collection
