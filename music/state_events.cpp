/*
 * Passes section changes to the open streams through one pending map per listener. Publish and
 * Tell fill the maps under the shared lock and wake the waiting streams; Serve empties its
 * listener's map under that lock and writes after releasing it. Listeners hold a reference to this
 * object and call Forget when freed, so it must outlive them.
 */
#include "music/state_events.h"

#include "lib/json/json_writer.h"

#include <utility>
#include <vector>

namespace {

// Browsers reconnect this soon after a stream ends (a restart of the engine).
constexpr std::string_view kStreamStart = "retry: 1000\n\n";
constexpr std::string_view kHeartbeat = ": keep-alive\n\n";

std::string ChangeEvent(std::string_view section, int64_t revision) {
    std::string text = "event: change\ndata: {\"section\":";
    AppendJsonString(text, section);
    text += ",\"revision\":" + std::to_string(revision) + "}\n\n";
    return text;
}

}  // namespace

std::shared_ptr<StateEvents::Listener> StateEvents::Listen() {
    auto listener = std::make_shared<Listener>(*this);
    std::lock_guard lock(lock_);
    // The set holds a plain pointer, so it does not keep the listener alive; the destructor's
    // Forget removes the entry.
    listeners_.insert(listener.get());
    return listener;
}

void StateEvents::Forget(Listener* listener) {
    std::lock_guard lock(lock_);
    listeners_.erase(listener);
}

void StateEvents::AddPending(Listener& listener, std::string_view section, int64_t revision) {
    // An existing entry only moves forward: with 9 pending, a late 8 changes nothing and a 10
    // replaces it.
    auto [entry, added] = listener.pending_.try_emplace(std::string(section), revision);
    if (!added && entry->second < revision) entry->second = revision;
}

void StateEvents::Publish(std::string_view section, int64_t revision) {
    {
        std::lock_guard lock(lock_);
        for (Listener* listener : listeners_) AddPending(*listener, section, revision);
    }
    changed_.notify_all();
}

void StateEvents::Tell(Listener& listener, std::string_view section, int64_t revision) {
    {
        std::lock_guard lock(lock_);
        AddPending(listener, section, revision);
    }
    // All streams wait on one condition variable, so waking a single thread might pick a different
    // listener's.
    changed_.notify_all();
}

void StateEvents::Close() {
    {
        std::lock_guard lock(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

void StateEvents::Serve(Listener& listener, web::StreamWriter& out) {
    if (!out.Write(kStreamStart)) return;
    while (true) {
        std::map<std::string, int64_t, std::less<>> changes;
        {
            std::unique_lock lock(lock_);
            changed_.wait_for(lock, heartbeat_, [&] { return closed_ || !listener.pending_.empty(); });
            // Closing takes precedence over pending changes, which are then not sent.
            if (closed_) return;
            // Taking the whole map lets Publish go on during a slow write; changes arriving
            // meanwhile wait for the next round.
            changes.swap(listener.pending_);
        }
        std::string text;
        for (const auto& [section, revision] : changes) text += ChangeEvent(section, revision);
        if (text.empty()) {
            // A quiet stream: a client that went away is noticed here, or by the write failing.
            if (out.PeerGone()) return;
            text = kHeartbeat;
        }
        if (!out.Write(text)) return;
    }
}
