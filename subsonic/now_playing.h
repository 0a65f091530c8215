#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What each app user is playing now, as their apps report it (a scrobble that is not a
// submission). Kept in memory only: after a restart nobody is playing yet.
namespace subsonic {

class NowPlaying {
public:
    using Clock = std::chrono::system_clock;
    // A report older than this is no longer "now" (an app that stopped rarely says so).
    static constexpr std::chrono::minutes kForgetAfter{30};

    struct Entry {
        std::string userName;
        std::string songId;
        std::string client;  // the app's name ("c")
        Clock::time_point since;
    };

    void Playing(const std::string& userName, const std::string& songId, const std::string& client, Clock::time_point now);
    // The reports still current, newest first.
    std::vector<Entry> Current(Clock::time_point now);

private:
    std::mutex lock_;
    std::map<std::string, Entry> byUser_;
};

}  // namespace subsonic
