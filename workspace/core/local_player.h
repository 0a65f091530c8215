#pragma once

#include "music/service_parts.h"

#include <optional>
#include <shared_mutex>

// The player API's in-process entry, as the HTTP service hands it to the
// workspace. Calls may come from any thread; taking the entry back waits for
// the calls under way, so none runs into a service being torn down.
class LocalPlayer {
public:
    void Connect(LocalPlayerCall call) {
        std::unique_lock guard(lock_);
        call_ = std::move(call);
    }
    // The player's answer; nothing when no player is connected.
    std::optional<web::Response> Call(const web::Request& request) {
        std::shared_lock guard(lock_);
        if (!call_) return std::nullopt;
        return call_(request);
    }

private:
    std::shared_mutex lock_;
    LocalPlayerCall call_;
};
