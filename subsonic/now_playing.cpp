/*
 * Holds the latest report of each user in one map behind a mutex. Playing overwrites the user's
 * entry, and Current copies out what is still fresh, erasing expired entries as it goes.
 */
#include "subsonic/now_playing.h"

#include <algorithm>

namespace subsonic {

void NowPlaying::Playing(const std::string& userName, const std::string& songId, const std::string& client,
                         Clock::time_point now) {
    std::lock_guard guard(lock_);
    byUser_[userName] = Entry{userName, songId, client, now};
}

std::vector<NowPlaying::Entry> NowPlaying::Current(Clock::time_point now) {
    std::lock_guard guard(lock_);
    std::vector<Entry> current;
    for (auto it = byUser_.begin(); it != byUser_.end();) {
        // A report exactly 30 minutes old still counts. erase returns the next entry, so the loop
        // goes on without ++it.
        if (now - it->second.since > kForgetAfter) {
            it = byUser_.erase(it);
            continue;
        }
        current.push_back(it->second);
        ++it;
    }
    std::sort(current.begin(), current.end(), [](const Entry& a, const Entry& b) { return a.since > b.since; });
    return current;
}

}  // namespace subsonic
