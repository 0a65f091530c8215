#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The soft and hard "Max open files" of a process, as /proc shows them.
std::pair<std::string, std::string> OpenFileLimits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream words(line.substr(std::string("Max open files").size()));
        std::string soft, hard;
        words >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

// One GET of "/" that hangs up as soon as the whole answer is in, without
// waiting for the server to close first; the status, or 0 when none came.
int FetchAndHangUp(uint16_t port) {
    const int descriptor = ConnectLoopback(port);
    if (descriptor < 0) return 0;
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        if (const size_t headEnd = answer.find("\r\n\r\n"); headEnd != std::string::npos) {
            const size_t length = answer.find("Content-Length: ");
            if (length != std::string::npos && answer.size() >= headEnd + 4 + std::stoul(answer.substr(length + 16)))
                break;
        }
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        answer.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

}  // namespace

TEST(EngineLimitsTest, TheEngineRaisesItsOpenFileLimitToTheHardLimit) {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html>player</html>");
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to lower";
    rlimit lowered = original;
    lowered.rlim_cur = 256;  // the engine inherits the lowered soft limit
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EngineProcess engine(folder, "--headless");
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    const auto [soft, hard] = OpenFileLimits(engine.Pid());
    EXPECT_NE(soft, "256");
    EXPECT_EQ(soft, hard);
    EXPECT_EQ(HttpFetch(engine.Port(), "GET", "/").status, 200);
}

// Clients on one address that each send one request a connection and connect
// again as soon as their answer is in (half hang up at once, half wait for the
// engine to close). They never hold more than 64 connections, the share of one
// address, so none may be told that the engine is busy.
TEST(EngineLimitsTest, SixtyFourClientsOnOneAddressAreNeverTurnedAway) {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html>player</html>");
    EngineProcess engine(folder, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    const uint16_t port = engine.Port();

    constexpr int kClients = 64;
    constexpr int kRequestsEach = 120;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::atomic<int> busy{0}, served{0}, other{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client)
        clients.emplace_back([&, client] {
            for (int i = 0; i < kRequestsEach && std::chrono::steady_clock::now() < deadline; ++i) {
                const int status = client % 2 ? FetchAndHangUp(port) : HttpFetch(port, "GET", "/").status;
                (status == 503 ? busy : status == 200 ? served : other)++;
            }
        });
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(busy.load(), 0) << "of " << served + busy + other << " requests";
    EXPECT_EQ(other.load(), 0);
    EXPECT_GT(served.load(), kClients);
}
