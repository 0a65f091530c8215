#pragma once

#include "tests/support/http_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

// Listens to GET "/api/state/events" of an engine on a loopback port, reading what
// arrives as it comes. Every wait is bounded, so a missing event fails instead of hanging.
class EventStreamClient {
public:
    explicit EventStreamClient(uint16_t port, const std::string& extraHeaders = {}) {
        descriptor_ = ConnectLoopback(port);
        const std::string request = "GET /api/state/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nAccept: text/event-stream\r\n" + extraHeaders + "\r\n";
        if (descriptor_ >= 0) ::send(descriptor_, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~EventStreamClient() { Close(); }
    EventStreamClient(const EventStreamClient&) = delete;
    EventStreamClient& operator=(const EventStreamClient&) = delete;

    // True once `text` has arrived (anywhere in what came so far).
    bool WaitFor(std::string_view text, int waitMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (received_.find(text) == std::string::npos) {
            if (!ReadSome(until)) return false;
        }
        return true;
    }
    // True once the engine has closed the stream.
    bool WaitForEnd(int waitMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (ReadSome(until)) {
        }
        return closed_;
    }
    void Close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }
    const std::string& Received() const { return received_; }

private:
    // False when the stream ended or the time ran out.
    bool ReadSome(std::chrono::steady_clock::time_point until) {
        if (descriptor_ < 0 || closed_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{descriptor_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    int descriptor_ = -1;
    bool closed_ = false;
    std::string received_;
};
