#pragma once

#include "common/status.h"
#include "lib/http/http_message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace web {

struct ServerLimits {
    size_t headerBytes = 16 * 1024;
    std::chrono::milliseconds headerDeadline{10'000};  // from the moment of connection
    uint64_t bodyBytes = 512ull * 1024 * 1024;
    std::chrono::milliseconds bodyIdle{10'000};  // a body that stops moving this long is dropped
    std::chrono::milliseconds writeIdle{30'000};
    int maxConnections = 1024;
#if defined(__SANITIZE_ADDRESS__)
    size_t threadStackBytes = 2 * 1024 * 1024;  // sanitizer builds use far more stack per frame
#else
    size_t threadStackBytes = 256 * 1024;
#endif
};

using Handler = std::function<void(const Request&, Response&)>;

// HTTP/1.1 server: one thread per connection, one request per connection
// ("Connection: close" on every answer), on all IPv4 interfaces.
// Refusals (oversized head or body, slow clients, too many connections) are
// answered or dropped per connection and never stop the server.
class Server {
public:
    Server(Handler handler, ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 0.0.0.0:port and starts listening; a failure names the reason.
    Status Listen(uint16_t port);
    // Accepts connections until Stop; returns at once when not listening.
    void Serve();
    // Safe from any thread, at any time; Serve returns soon after.
    void Stop();
    bool IsListening() const { return listening_; }
    int ActiveConnections() const { return active_; }

private:
    struct Connection;
    static void* ConnectionMain(void* argument);
    void HandleConnection(int descriptor, const std::string& peer);
    void RefuseBusy(int descriptor);
    bool StartConnectionThread(int descriptor, std::string peer);
    void ForgetConnection(int descriptor);
    void WaitForConnections();

    Handler handler_;
    ServerLimits limits_;
    int listener_ = -1;
    int wakeup_ = -1;  // eventfd written by Stop
    std::atomic<bool> listening_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
    std::mutex connectionsLock_;
    std::condition_variable connectionsDone_;
    std::set<int> openConnections_;
};

}  // namespace web
