#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A minimal blocking HTTP/1.1 client for tests and benchmarks: one request per
// connection, the answer read until the server closes.
struct HttpReply {
    int status = 0;  // 0 when no answer came back
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string Header(const std::string& name) const;  // "" when absent
};

HttpReply HttpFetch(uint16_t port, const std::string& method, const std::string& target,
                    const std::string& body = {}, const std::vector<std::string>& extraHeaders = {});

// Sends raw bytes and returns everything the server sends back until it closes
// (or `waitMs` passes). For malformed and oversized requests.
std::string RawExchange(uint16_t port, const std::string& bytes, int waitMs = 5000);

// Connects and returns the socket, or -1.
int ConnectLoopback(uint16_t port);
