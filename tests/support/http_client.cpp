#include "tests/support/http_client.h"

#include "common/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

int ConnectLoopback(uint16_t port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::string RawExchange(uint16_t port, const std::string& bytes, int waitMs) {
    const int descriptor = ConnectLoopback(port);
    if (descriptor < 0) return {};
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        const ssize_t count = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send only ends the sending: the server may have answered before taking the
        // whole request, and that answer is still read.
        if (count <= 0) break;
        sent += static_cast<size_t>(count);
    }
    std::string answer;
    // One deadline covers all reads together; when it passes, the bytes received so far are
    // returned.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        answer.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return answer;
}

std::string HttpReply::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (EqualsIgnoreCase(key, name)) return value;
    return {};
}

namespace {

HttpReply ParseReply(const std::string& raw) {
    HttpReply reply;
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    reply.status = std::atoi(raw.c_str() + 9);
    size_t line = raw.find("\r\n") + 2;
    // With "HTTP/1.1 200 OK\r\n\r\n" headEnd is 15 and line starts at 17, so no header is read.
    while (line < headEnd) {
        const size_t end = raw.find("\r\n", line);
        const std::string text = raw.substr(line, end - line);
        const size_t colon = text.find(':');
        if (colon != std::string::npos) reply.headers.emplace_back(text.substr(0, colon), Trim(text.substr(colon + 1)));
        line = end + 2;
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

}  // namespace

HttpReply HttpFetch(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                    const std::vector<std::string>& extraHeaders) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& header : extraHeaders) request += header + "\r\n";
    // A POST states its length even for an empty body, as "Content-Length: 0".
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    return ParseReply(RawExchange(port, request, 30000));
}
