#pragma once

#include "common/status.h"
#include "lib/http/body_budget.h"
#include "lib/http/http_message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <string_view>

struct sockaddr_in;

namespace web {

struct ServerLimits {
    size_t headerBytes = 16 * 1024;
    std::chrono::milliseconds headerDeadline{10'000};  // from the moment of connection
    uint64_t smallBodyBytes = 1024ull * 1024;
    uint64_t stateBodyBytes = 64ull * 1024 * 1024;
    uint64_t wholeFileBodyBytes = 512ull * 1024 * 1024;
    uint64_t bodiesInFlightBytes = 1024ull * 1024 * 1024;  // shared by all connections
    std::chrono::milliseconds bodyIdle{10'000};  // a body that stops moving this long is dropped
    // After the grace period a body must keep this average rate from its start.
    std::chrono::milliseconds bodyGrace{10'000};
    uint64_t bodyMinBytesPerSecond = 16 * 1024;
    size_t readBufferBytes = 64 * 1024;    // what is buffered at once beyond the body itself
    size_t chunkExtensionBytes = 1024;      // the extension text of one chunk header
    std::chrono::milliseconds writeIdle{30'000};
    // How long an event stream stays silent before it writes a heartbeat, which is how a
    // client that went away without a word is noticed and its connection freed.
    std::chrono::milliseconds streamHeartbeat{15'000};
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 64;
    // Descriptors kept out of the connection cap for files, pipes and the
    // database, and those a connection may hold (its socket and a file it serves).
    int reservedDescriptors = 128;
    int descriptorsPerConnection = 2;
#if defined(__SANITIZE_ADDRESS__)
    size_t threadStackBytes = 2 * 1024 * 1024;  // sanitizer builds use far more stack per frame
#else
    size_t threadStackBytes = 256 * 1024;
#endif

    uint64_t BodyBytes(BodyKind kind) const;
    // The connection cap that leaves room for other descriptors under a
    // soft open-file limit of `openFiles` (never below one connection).
    int ConnectionCap(uint64_t openFiles) const;
};

// The handler may change the request it is given (a router takes a sign-in
// token out of the body in place rather than copy a large body).
using Handler = std::function<void(Request&, Response&)>;
// The kind of body a request's route accepts, from its method and raw path.
using BodyKindLookup = std::function<BodyKind(std::string_view method, std::string_view path)>;

// HTTP/1.1 server: one thread per connection, one request per connection
// ("Connection: close" on every answer), on all IPv4 interfaces.
// Refusals (oversized head or body, slow clients, too many connections, the
// body budget spent) are answered or dropped per connection and never stop the
// server. Without a lookup every route takes small bodies.
class Server {
public:
    Server(Handler handler, ServerLimits limits = {}, BodyKindLookup bodyKinds = {});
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
    // The cap in force once listening: the configured one or less, to fit the open-file limit.
    int ConnectionCap() const { return connectionCap_; }

private:
    struct Connection;
    static void* ConnectionMain(void* argument);
    void HandleConnection(Connection& connection);
    void ServeRequest(Connection& connection);
    void AcceptOne();
    int AcceptWithSpareDescriptor(sockaddr_in& address);
    bool MayConnect(const std::string& peer);
    int ReleaseClosedConnectionsOf(const std::string& peer);
    void RefuseBusy(int descriptor);
    bool StartConnectionThread(int descriptor, std::string peer);
    void ForgetConnection(int descriptor, const std::string& peer);
    void WaitForConnections();

    Handler handler_;
    ServerLimits limits_;
    BodyKindLookup bodyKinds_;
    BodyBudget budget_;
    int connectionCap_;
    int spare_ = -1;  // held so that a connection can still be refused when descriptors run out
    int listener_ = -1;
    int wakeup_ = -1;  // eventfd written by Stop
    std::atomic<bool> listening_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
    std::mutex connectionsLock_;
    std::condition_variable connectionsDone_;
    std::map<int, Connection*> openConnections_;  // by descriptor; each owned by its thread
    std::map<std::string, int> perAddress_;
};

}  // namespace web
