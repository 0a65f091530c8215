#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP server that plays an outside party in tests (a feed, an
// artwork host, a download source, a radio station). Every connection has its
// own thread; each path gets one kind of answer.
struct FakeAnswer {
    enum class Kind {
        Fixed,     // status, type and body with a Content-Length
        Live,      // 200 without a length, then a chunk every 50 ms until the client leaves
        Endless,   // 200 without a length, then bytes as fast as the client takes them
        Silent,    // reads the request and never answers
        CutShort,  // announces twice the body's length, sends the body and closes
    };
    Kind kind = Kind::Fixed;
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
};

class FakeWebServer {
public:
    // Listens on a free port of `address` (any 127.x.y.z works on Linux).
    explicit FakeWebServer(const std::string& address = "127.0.0.1");
    ~FakeWebServer();
    FakeWebServer(const FakeWebServer&) = delete;
    FakeWebServer& operator=(const FakeWebServer&) = delete;

    void Answer(const std::string& path, FakeAnswer answer);
    // Runs with each request's body for the path, once read and before the answer is sent.
    void BeforeAnswer(const std::string& path, std::function<void(const std::string& requestBody)> hook);
    // A redirect: the status, "Location" and a short page.
    void Redirect(const std::string& path, int status, const std::string& location);
    std::string Url(const std::string& pathAndQuery) const;
    int Hits(const std::string& path) const;
    // The head of the last request for the path (request line and headers).
    std::string LastRequest(const std::string& path) const;
    // The bodies of every request for the path so far, oldest first.
    std::vector<std::string> Bodies(const std::string& path) const;
    uint16_t Port() const { return port_; }
    const std::string& Address() const { return address_; }

private:
    void AcceptLoop();
    void Serve(int descriptor);
    void Send(int descriptor, const FakeAnswer& answer, const std::string& location);

    std::string address_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::map<std::string, FakeAnswer> answers_;
    std::map<std::string, std::string> locations_;
    std::map<std::string, std::function<void(const std::string&)>> hooks_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::string> lastRequests_;
    std::map<std::string, std::vector<std::string>> bodies_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};
