/*
 * Exercises the HTTP server alone, without the application's routes, to pin down its limits on
 * size, time, memory and connections. Start runs Serve on a second thread with a handler that
 * echoes what it received, so a test can tell from the text whether a request got through. Most
 * tests lower one or two limits, go past them over raw sockets, and often finish with Echo to show
 * that the server still works. Timing matters: the sleeps give the server time to accept or read
 * before the next step. The last test runs its server in a child process because it changes a
 * limit that applies to the whole process.
 */
#include "lib/http/http_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A bare server that echoes the request's method, path, query and body size.
class LimitsTest : public ::testing::Test {
protected:
    // Listen runs before the thread starts, so a client can connect as soon as this returns, even
    // if Serve has not yet begun to accept. A failed ASSERT leaves only this helper, not the
    // calling test.
    void Start(web::ServerLimits limits, web::BodyKindLookup bodyKinds = {}) {
        server_ = std::make_unique<web::Server>(
            [](const web::Request& request, web::Response& response) {
                // The quotes in the message test that the server escapes exception text when it
                // builds the JSON answer.
                if (request.path == "/throw") throw std::runtime_error("boom \"quoted\"");
                response.body = request.method + " " + request.path + " ?" + request.query + " " +
                                std::to_string(request.body.size());
            },
            limits, std::move(bodyKinds));
        port_ = FreeLoopbackPort();
        ASSERT_TRUE(server_->Listen(port_).ok);
        thread_ = std::thread([this] { server_->Serve(); });
    }
    // The order matters: Stop makes Serve return, join waits for the thread that is still using
    // server_, and only then may the server be destroyed. The checks allow for a test that has
    // already done all this itself.
    void TearDown() override {
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }
    // The expected text is "GET /ok ? 0": the query is empty and the body has 0 bytes.
    std::string Echo() { return HttpFetch(port_, "GET", "/ok").body; }

    std::unique_ptr<web::Server> server_;
    std::thread thread_;
    uint16_t port_ = 0;
};

}  // namespace

TEST_F(LimitsTest, RawTargetsAndBodiesReachTheHandler) {
    Start({});
    // The escapes %2F and %20 come through unchanged, so decoding is left to the handler.
    EXPECT_EQ(HttpFetch(port_, "GET", "/a%2Fb/c?x=%20y&z").body, "GET /a%2Fb/c ?x=%20y&z 0");
    EXPECT_EQ(HttpFetch(port_, "POST", "/p", std::string(100000, 'x')).body, "POST /p ? 100000");
    const std::string chunked = "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    EXPECT_NE(RawExchange(port_, chunked).find("POST /c ? 3"), std::string::npos);
    const std::string expect = "POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
    // The body follows at once without waiting for the interim answer, so both 100 Continue and
    // the final reply show up in one exchange.
    const std::string answer = RawExchange(port_, expect + "hi");
    EXPECT_NE(answer.find("100 Continue"), std::string::npos);
    EXPECT_NE(answer.find("POST /e ? 2"), std::string::npos);
    const HttpReply thrown = HttpFetch(port_, "GET", "/throw");
    EXPECT_EQ(thrown.status, 500);
    EXPECT_EQ(thrown.body, R"({"ok":false,"error":"boom \"quoted\""})");
}

TEST_F(LimitsTest, OversizedAndMalformedRequestsAreRefused) {
    web::ServerLimits limits;
    limits.smallBodyBytes = 1000;
    Start(limits);
    const std::string bigHeader = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n";
    EXPECT_NE(RawExchange(port_, bigHeader).find("HTTP/1.1 431"), std::string::npos);
    const std::string bigBody = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n";
    // No body byte is sent: the answer comes from the announced length alone.
    EXPECT_NE(RawExchange(port_, bigBody).find("HTTP/1.1 413"), std::string::npos);
    // 7d0 is hexadecimal for 2000, twice the limit of 1000. No Content-Length is present, so the
    // size is known only from the chunk.
    const std::string chunked = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" +
                                std::string(2000, 'x') + "\r\n0\r\n\r\n";
    EXPECT_NE(RawExchange(port_, chunked).find("HTTP/1.1 413"), std::string::npos);
    EXPECT_NE(RawExchange(port_, "NOT HTTP AT ALL\r\n\r\n").find("HTTP/1.1 400"), std::string::npos);
    EXPECT_NE(RawExchange(port_, "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n").find("HTTP/1.1 400"), std::string::npos);
    // A body cut off by the client gets nothing, and the server carries on.
    EXPECT_EQ(RawExchange(port_, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\nabc", 200), "");
    EXPECT_EQ(Echo(), "GET /ok ? 0");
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
    // Announces 10 bytes but carries only "ab", so this client runs into bodyIdle rather than the
    // header deadline.
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab";
    ::send(stalled, post.data(), post.size(), MSG_NOSIGNAL);
    // Headers that keep trickling in still have to be complete by the deadline.
    for (int i = 0; i < 3; ++i) {
        ::send(trickle, head.data(), 1, MSG_NOSIGNAL);
        // Answered while all three slow clients are still connected, so none of them blocks the
        // server.
        EXPECT_EQ(Echo(), "GET /ok ? 0");
        std::this_thread::sleep_for(150ms);
    }
    // Together with the three rounds of 150 ms this makes about 950 ms, well past both limits of
    // 400 ms.
    std::this_thread::sleep_for(500ms);
    for (const int descriptor : {idle, trickle, stalled}) {
        char byte;
        // recv returns 0 only when the peer has closed and nothing is left to read. An open, quiet
        // connection would give -1, and MSG_DONTWAIT keeps the test from hanging on it.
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
    // Lets the server accept and count both idle clients; without it the third request might be
    // counted before them.
    std::this_thread::sleep_for(100ms);
    const HttpReply refused = HttpFetch(port_, "GET", "/ok");
    EXPECT_EQ(refused.status, 503);
    ::close(first);
    ::close(second);
    // The server notices a closed client only after a moment, so this polls for up to 2 seconds
    // before expecting a free place.
    for (int i = 0; i < 100 && server_->ActiveConnections() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Echo(), "GET /ok ? 0");
}

TEST_F(LimitsTest, StopEndsServeAndOpenConnections) {
    // The idle client would hold its connection for an hour unless Stop cut it
    // (the reset below waits for its thread).
    web::ServerLimits limits;
    limits.headerDeadline = std::chrono::hours(1);
    Start(limits);
    const int open = ConnectLoopback(port_);
    std::this_thread::sleep_for(50ms);
    server_->Stop();
    thread_.join();
    server_.reset();  // waits for the connection thread
    // Nothing listens on the port any more, so the connection attempt itself fails.
    EXPECT_EQ(ConnectLoopback(port_), -1);
    ::close(open);
}

namespace {

// Writes the head only. The caller decides how much of the announced body follows, which may be
// nothing.
std::string PostHead(const std::string& path, uint64_t length) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Sends the whole body as one chunk and then the closing zero chunk. Chunk sizes are hexadecimal
// without a prefix: 100 becomes "64" and 1001 becomes "3e9".
std::string Chunked(const std::string& path, size_t size) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%zx", size);
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + hex + "\r\n" +
           std::string(size, 'x') + "\r\n0\r\n\r\n";
}

// Connects to the server from another loopback address, as another host would.
int ConnectFrom(const char* source, uint16_t port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    // The port stays 0, so the system picks a free one.
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(descriptor, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Everything the server sends until it closes or `waitMs` passes without a byte.
std::string ReadAnswer(int descriptor, int waitMs = 5000) {
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        // The wait starts afresh for each read, so it limits silence and not the total time. With
        // a wait of 0 only bytes that have already arrived are collected.
        if (::poll(&entry, 1, waitMs) <= 0) break;
        const ssize_t received = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        answer.append(buffer, static_cast<size_t>(received));
    }
    return answer;
}

// The result of send is ignored because a refusing server may already have closed the connection;
// what counts is the answer that can still be read. MSG_NOSIGNAL turns a broken pipe into an error
// instead of a signal that would end the test program.
std::string Exchange(int descriptor, const std::string& bytes) {
    ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return ReadAnswer(descriptor);
}

// Returns void because ASSERT_EQ needs it. A short or failed send is recorded as a failure, but
// the calling test goes on.
void SendAll(int descriptor, const std::string& bytes) {
    ASSERT_EQ(::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Only the path decides. Any path not named here falls under the small limit.
web::BodyKind KindByPath(std::string_view, std::string_view path) {
    if (path == "/file") return web::BodyKind::WholeFile;
    if (path == "/state") return web::BodyKind::StateSave;
    return web::BodyKind::Small;
}

bool Is413(const std::string& answer) { return answer.rfind("HTTP/1.1 413", 0) == 0; }

}  // namespace

TEST_F(LimitsTest, EachRouteKindHasItsOwnBodyLimitAnnouncedOrChunked) {
    web::ServerLimits limits;
    limits.smallBodyBytes = 100;
    limits.stateBodyBytes = 1000;
    limits.wholeFileBodyBytes = 10000;
    Start(limits, KindByPath);
    const struct {
        const char* path;
        size_t limit;
    } kCases[] = {{"/other", 100}, {"/state", 1000}, {"/file", 10000}};
    // A body of exactly the limit must pass and one byte more must fail, in both forms. For /other
    // that means 100 and 101 bytes.
    for (const auto& route : kCases) {
        SCOPED_TRACE(route.path);
        EXPECT_NE(RawExchange(port_, PostHead(route.path, route.limit) + std::string(route.limit, 'x'))
                      .find(std::string("POST ") + route.path + " ? " + std::to_string(route.limit)),
                  std::string::npos);
        EXPECT_NE(RawExchange(port_, Chunked(route.path, route.limit)).find(" ? " + std::to_string(route.limit)),
                  std::string::npos);
        // Over the limit by one byte: refused from the announced length alone, before any body byte.
        EXPECT_TRUE(Is413(RawExchange(port_, PostHead(route.path, route.limit + 1))));
        EXPECT_TRUE(Is413(RawExchange(port_, Chunked(route.path, route.limit + 1))));
    }
    // A chunked body passing the limit over several chunks is refused before it ends.
    const int client = ConnectLoopback(port_);
    SendAll(client, "POST /other HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    // 28 is hexadecimal for 40, so the running total goes 40, 80, 120 and passes 100 with the
    // third chunk. The closing chunk is never sent, so the refusal has to come in the middle of
    // the body.
    for (int i = 0; i < 3; ++i) SendAll(client, "28\r\n" + std::string(40, 'x') + "\r\n");
    EXPECT_TRUE(Is413(ReadAnswer(client)));
    ::close(client);
}

TEST_F(LimitsTest, ChunkExtensionsAndTheReadBufferAreBounded) {
    web::ServerLimits limits;
    limits.readBufferBytes = 32 * 1024;
    limits.chunkExtensionBytes = 64;
    Start(limits);
    const std::string head = "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The 200 characters exceed chunkExtensionBytes, and since the line does end, the answer is
    // 400 and not the 413 expected for the endless line below.
    const std::string longExtension = head + "3;name=" + std::string(200, 'v') + "\r\nabc\r\n0\r\n\r\n";
    EXPECT_EQ(RawExchange(port_, longExtension).rfind("HTTP/1.1 400", 0), 0u);
    // An extension line that never ends is refused once the buffer is full, not read for ever.
    const int endless = ConnectLoopback(port_);
    SendAll(endless, head + "3;name=");
    std::string answer;
    // Offers up to 64 * 4096 bytes = 256 KiB, eight times the read buffer, and stops at the first
    // answer. Each round waits 20 ms for one.
    for (int i = 0; i < 64 && answer.empty(); ++i) {
        ::send(endless, std::string(4096, 'v').data(), 4096, MSG_NOSIGNAL);
        answer = ReadAnswer(endless, 20);
    }
    EXPECT_TRUE(Is413(answer)) << answer;
    ::close(endless);
    // An extension within the 64 bytes is skipped and does not count as body, hence the size 3.
    const std::string shortExtension = head + "3;name=value\r\nabc\r\n0\r\n\r\n";
    EXPECT_NE(RawExchange(port_, shortExtension).find("POST /c ? 3"), std::string::npos);
}

TEST_F(LimitsTest, AnnouncedLengthIsNotReservedAndAFailedAllocationStaysInItsConnection) {
    web::ServerLimits limits;
    // Both limits are raised far above the announced 2^49 bytes; otherwise the request would be
    // refused by a limit and the test would say nothing about allocation.
    limits.wholeFileBodyBytes = 1ull << 50;
    limits.bodiesInFlightBytes = 1ull << 50;
    Start(limits, KindByPath);
    // Reserving the announced petabyte would fail (or take the process down).
    EXPECT_EQ(RawExchange(port_, PostHead("/file", 1ull << 49) + "hello", 300), "");
    EXPECT_EQ(Echo(), "GET /ok ? 0");
}

TEST_F(LimitsTest, BodiesInFlightShareOneBudget) {
    web::ServerLimits limits;
    // The limit per body is 1 MiB, so a body of 200 KiB can be refused only because of the shared
    // budget.
    limits.stateBodyBytes = 1 << 20;
    limits.bodiesInFlightBytes = 300 * 1024;
    Start(limits, KindByPath);
    const size_t size = 200 * 1024;
    const std::string body(size, 'x');
    // The first client holds most of its body in memory while the others arrive.
    const int holding = ConnectLoopback(port_);
    SendAll(holding, PostHead("/state", size) + body.substr(0, 150 * 1024));
    // Gives the server time to read the 150 KiB, so they count against the budget before the next
    // client comes.
    std::this_thread::sleep_for(200ms);

    // With 150 KiB already held, another 200 KiB would make 350 KiB and pass the budget of 300
    // KiB. The answer is 503 with Retry-After and not 413, as the same body is accepted later.
    const HttpReply refused = HttpFetch(port_, "POST", "/state", body);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("Retry-After"), "1");
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"The engine is busy. Please try again in a moment."})");
    // A small body still fits into what is left, so a full budget does not stop other requests.
    EXPECT_EQ(HttpFetch(port_, "POST", "/small", std::string(1000, 'y')).body, "POST /small ? 1000");

    SendAll(holding, body.substr(150 * 1024));
    EXPECT_NE(ReadAnswer(holding).find("POST /state ? " + std::to_string(size)), std::string::npos);
    ::close(holding);
    // Once answered, its share is free again.
    EXPECT_EQ(HttpFetch(port_, "POST", "/state", body).body, "POST /state ? " + std::to_string(size));
}

TEST_F(LimitsTest, ABodyBelowTheMinimumAverageRateIsDropped) {
    web::ServerLimits limits;
    // The idle limit is four times the pause between bytes, so only the rate rule can end this
    // connection. One byte per 100 ms is 10 bytes per second against a required 1000.
    limits.bodyIdle = 400ms;
    limits.bodyGrace = 300ms;
    limits.bodyMinBytesPerSecond = 1000;
    Start(limits);
    const int trickle = ConnectLoopback(port_);
    SendAll(trickle, PostHead("/slow", 100000));
    // A byte every 100 ms never trips the idle limit, but falls far below the rate.
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
        std::this_thread::sleep_for(100ms);
        // The end can show itself in three ways: send fails, the server has sent an answer, or
        // recv reports the close. ReadAnswer returns an empty string for a close too, so the last
        // check is needed to tell it from silence.
        closed = ::send(trickle, "x", 1, MSG_NOSIGNAL) < 0 || ReadAnswer(trickle, 0) != "" ||
                 [&] {
                     char byte;
                     return ::recv(trickle, &byte, 1, MSG_DONTWAIT) == 0;
                 }();
        // By now about 600 ms have passed, twice the grace period, and another client must still
        // be served.
        if (i == 5) {
            EXPECT_EQ(Echo(), "GET /ok ? 0");
        }
    }
    EXPECT_TRUE(closed) << "the slow body still holds its connection";
    ::close(trickle);
}

TEST_F(LimitsTest, OneAddressCannotTakeEveryConnection) {
    web::ServerLimits limits;
    limits.maxConnectionsPerAddress = 3;
    Start(limits);
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(ConnectFrom("127.0.0.2", port_));
    // Waits up to a second until the server has counted all three, so that the next connection is
    // surely the fourth from this address.
    for (int i = 0; i < 100 && server_->ActiveConnections() < 3; ++i) std::this_thread::sleep_for(10ms);
    const int extra = ConnectFrom("127.0.0.2", port_);
    const std::string refused = Exchange(extra, "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_NE(refused.find(R"({"ok":false,"error":)"), std::string::npos);
    ::close(extra);
    EXPECT_EQ(Echo(), "GET /ok ? 0");  // another address is served meanwhile
    for (const int descriptor : held) ::close(descriptor);
}

// The server in a child process whose open-file limit is far below its
// configured connection cap: every client beyond the cap is answered 503.
TEST(DescriptorLimitTest, ClientsBeyondWhatDescriptorsAllowGetTheBusyAnswer) {
    // Chosen before the fork, so that parent and child both know it.
    const uint16_t port = FreeLoopbackPort();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set only in the child, so the test program keeps its own limit. With 24 descriptors
        // reserved, 64 - 24 = 40 are left for connections.
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
        web::ServerLimits limits;
        limits.reservedDescriptors = 24;
        web::Server server([](const web::Request&, web::Response& response) { response.body = "served"; }, limits);
        if (!server.Listen(port).ok) ::_exit(3);
        // Ends the child after 20 seconds even if the parent stops early and never reaches the
        // kill. The child leaves through _exit throughout, so it does not run the test program's
        // exit handlers.
        std::thread([&] {
            std::this_thread::sleep_for(20s);
            ::_exit(0);
        }).detach();
        server.Serve();
        ::_exit(0);
    }
    int listening = -1;
    // The child needs a moment before it listens, so this tries for up to 2 seconds. If the child
    // gave up during its setup, the failure shows here. The connection that succeeds is kept as
    // the first of the 80.
    for (int i = 0; i < 200 && listening < 0; ++i) {
        listening = ConnectLoopback(port);
        if (listening < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(listening, 0);
    std::vector<int> held{listening};
    for (int i = 0; i < 79; ++i) held.push_back(ConnectLoopback(port));
    std::this_thread::sleep_for(300ms);
    int refused = 0, silent = 0;
    // The first 40 clients hold the available places and get no answer, as they sent no request.
    // Only numbers 40 to 79 are read, and each must have been told that the server is busy.
    for (int i = 40; i < 80; ++i) {
        const std::string answer = ReadAnswer(held[i], 1000);
        if (answer.rfind("HTTP/1.1 503", 0) == 0) ++refused;
        else if (answer.empty()) ++silent;
    }
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(refused, 40);
    for (const int descriptor : held) ::close(descriptor);
    // After the held connections are gone a client is served again.
    std::string served;
    // Places become free only as the child notices the closed connections, so early attempts may
    // still be refused and are repeated.
    for (int i = 0; i < 50 && served.find("served") == std::string::npos; ++i) {
        served = RawExchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
        if (served.find("served") == std::string::npos) std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(served.find("served"), std::string::npos);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}
