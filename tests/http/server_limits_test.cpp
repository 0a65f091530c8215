#include "lib/http/http_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A bare server that echoes the request's method, path, query and body size.
class LimitsTest : public ::testing::Test {
protected:
    void Start(web::ServerLimits limits) {
        server_ = std::make_unique<web::Server>(
            [](const web::Request& request, web::Response& response) {
                if (request.path == "/throw") throw std::runtime_error("boom \"quoted\"");
                response.body = request.method + " " + request.path + " ?" + request.query + " " +
                                std::to_string(request.body.size());
            },
            limits);
        port_ = FreeLoopbackPort();
        ASSERT_TRUE(server_->Listen(port_).ok);
        thread_ = std::thread([this] { server_->Serve(); });
    }
    void TearDown() override {
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }
    std::string Echo() { return HttpFetch(port_, "GET", "/ok").body; }

    std::unique_ptr<web::Server> server_;
    std::thread thread_;
    uint16_t port_ = 0;
};

}  // namespace

TEST_F(LimitsTest, RawTargetsAndBodiesReachTheHandler) {
    Start({});
    EXPECT_EQ(HttpFetch(port_, "GET", "/a%2Fb/c?x=%20y&z").body, "GET /a%2Fb/c ?x=%20y&z 0");
    EXPECT_EQ(HttpFetch(port_, "POST", "/p", std::string(100000, 'x')).body, "POST /p ? 100000");
    const std::string chunked = "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    EXPECT_NE(RawExchange(port_, chunked).find("POST /c ? 3"), std::string::npos);
    const std::string expect = "POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
    const std::string answer = RawExchange(port_, expect + "hi");
    EXPECT_NE(answer.find("100 Continue"), std::string::npos);
    EXPECT_NE(answer.find("POST /e ? 2"), std::string::npos);
    const HttpReply thrown = HttpFetch(port_, "GET", "/throw");
    EXPECT_EQ(thrown.status, 500);
    EXPECT_EQ(thrown.body, R"({"ok":false,"error":"boom \"quoted\""})");
}

TEST_F(LimitsTest, OversizedAndMalformedRequestsAreRefused) {
    web::ServerLimits limits;
    limits.bodyBytes = 1000;
    Start(limits);
    const std::string bigHeader = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n";
    EXPECT_NE(RawExchange(port_, bigHeader).find("HTTP/1.1 431"), std::string::npos);
    const std::string bigBody = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(RawExchange(port_, bigBody).find("HTTP/1.1 413"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);  // refused at once, not after reading
    const std::string chunked = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" +
                                std::string(2000, 'x') + "\r\n0\r\n\r\n";
    EXPECT_NE(RawExchange(port_, chunked).find("HTTP/1.1 413"), std::string::npos);
    EXPECT_NE(RawExchange(port_, "NOT HTTP AT ALL\r\n\r\n").find("HTTP/1.1 400"), std::string::npos);
    EXPECT_NE(RawExchange(port_, "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n").find("HTTP/1.1 400"), std::string::npos);
    // A body cut off by the client gets nothing, and the server carries on.
    EXPECT_EQ(RawExchange(port_, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\nabc", 200), "");
    EXPECT_EQ(Echo(), "GET /ok ? 0");
}

TEST_F(LimitsTest, TheDefaultBodyLimitIs512MiB) {
    Start({});
    const std::string huge = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(512ull * 1024 * 1024 + 1) + "\r\n\r\n";
    EXPECT_NE(RawExchange(port_, huge).find("HTTP/1.1 413"), std::string::npos);
}

TEST_F(LimitsTest, SlowClientsAreDroppedWhileOthersAreServed) {
    web::ServerLimits limits;
    limits.headerDeadline = 400ms;
    limits.bodyIdle = 400ms;
    Start(limits);
    const int idle = ConnectLoopback(port_);
    const int trickle = ConnectLoopback(port_);
    const int stalled = ConnectLoopback(port_);
    const std::string head = "GET / HTTP/1.1\r\n";
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab";
    ::send(stalled, post.data(), post.size(), MSG_NOSIGNAL);
    // Headers that keep trickling in still have to be complete by the deadline.
    for (int i = 0; i < 3; ++i) {
        ::send(trickle, head.data(), 1, MSG_NOSIGNAL);
        EXPECT_EQ(Echo(), "GET /ok ? 0");
        std::this_thread::sleep_for(150ms);
    }
    std::this_thread::sleep_for(500ms);
    for (const int descriptor : {idle, trickle, stalled}) {
        char byte;
        EXPECT_EQ(::recv(descriptor, &byte, 1, MSG_DONTWAIT), 0) << "connection was not closed";
        ::close(descriptor);
    }
}

TEST_F(LimitsTest, ConnectionsBeyondTheLimitGet503) {
    web::ServerLimits limits;
    limits.maxConnections = 2;
    Start(limits);
    const int first = ConnectLoopback(port_);
    const int second = ConnectLoopback(port_);
    std::this_thread::sleep_for(100ms);
    const HttpReply refused = HttpFetch(port_, "GET", "/ok");
    EXPECT_EQ(refused.status, 503);
    ::close(first);
    ::close(second);
    for (int i = 0; i < 100 && server_->ActiveConnections() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Echo(), "GET /ok ? 0");
}

TEST_F(LimitsTest, StopEndsServeAndOpenConnections) {
    Start({});
    const int open = ConnectLoopback(port_);
    std::this_thread::sleep_for(50ms);
    const auto started = std::chrono::steady_clock::now();
    server_->Stop();
    thread_.join();
    server_.reset();  // waits for the connection thread
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(ConnectLoopback(port_), -1);
    ::close(open);
}
