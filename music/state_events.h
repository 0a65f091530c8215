#pragma once

#include "lib/http/http_message.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// Tells every open screen which state sections changed, as server-sent events:
//   event: change
//   data: {"section":"playlists","revision":8}
// Changes that pile up while a listener is busy are merged (the newest revision of
// each section), so a slow listener costs at most one entry per section.
class StateEvents {
public:
    class Listener;

    explicit StateEvents(std::chrono::milliseconds heartbeat) : heartbeat_(heartbeat) {}
    StateEvents(const StateEvents&) = delete;
    StateEvents& operator=(const StateEvents&) = delete;

    // A new listener that hears of every change from now on; it stops listening when freed.
    std::shared_ptr<Listener> Listen();
    // Hands a change to every listener.
    void Publish(std::string_view section, int64_t revision);
    // Hands a change to one listener (the revisions a new stream starts with).
    void Tell(Listener& listener, std::string_view section, int64_t revision);
    // Ends every stream, now and later (the service is shutting down).
    void Close();

    // Writes the listener's changes as they come, with a comment line whenever the stream
    // was quiet for a heartbeat, until the service closes, the client leaves or a write fails.
    void Serve(Listener& listener, web::StreamWriter& out);

private:
    void Forget(Listener* listener);
    static void AddPending(Listener& listener, std::string_view section, int64_t revision);  // lock held

    const std::chrono::milliseconds heartbeat_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool closed_ = false;
    std::set<Listener*> listeners_;
};

class StateEvents::Listener {
public:
    explicit Listener(StateEvents& events) : events_(events) {}
    ~Listener() { events_.Forget(this); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    friend class StateEvents;
    StateEvents& events_;
    std::map<std::string, int64_t, std::less<>> pending_;  // guarded by the events' lock
};
