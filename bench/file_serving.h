#pragma once

// What the benchmarks of served files share: a plain loopback GET that drains
// the answer, and nginx serving a folder as the baseline.
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/local_network.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A file of `bytes` bytes (a whole number of MiB) of a fixed pattern, standing in for audio.
inline void WriteFileOf(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    for (uint64_t written = 0; written < bytes; written += block.size()) out.write(block.data(), block.size());
    if (!out) throw std::runtime_error("cannot write " + path);
}

// GET that reads the answer and throws it away; returns the body bytes received.
inline uint64_t Drain(uint16_t port, const std::string& target, const std::string& extraHeader = "") {
    const int descriptor = ConnectLoopback(port);
    if (descriptor < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                extraHeader + "\r\n";
    ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL);
    static thread_local std::vector<char> buffer(1 << 20);
    std::string head;
    uint64_t body = 0;
    bool inBody = false;
    for (;;) {
        const ssize_t count = ::recv(descriptor, buffer.data(), buffer.size(), 0);
        if (count <= 0) break;
        if (inBody) {
            body += static_cast<uint64_t>(count);
            continue;
        }
        head.append(buffer.data(), static_cast<size_t>(count));
        if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
            inBody = true;
            body = head.size() - end - 4;
        }
    }
    ::close(descriptor);
    return body;
}

// A whole file of `bytes` bytes.
inline void DrainWhole(uint16_t port, const std::string& target, uint64_t bytes) {
    if (Drain(port, target) != bytes) throw std::runtime_error("short whole-file answer from " + target);
}

// The same file as consecutive ranges of `rangeBytes` (a whole number of them).
inline void DrainRanges(uint16_t port, const std::string& target, uint64_t bytes, uint64_t rangeBytes) {
    for (uint64_t start = 0; start < bytes; start += rangeBytes) {
        const std::string range =
            "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + rangeBytes - 1) + "\r\n";
        if (Drain(port, target, range) != rangeBytes) throw std::runtime_error("short range answer from " + target);
    }
}

// nginx on its own loopback port, serving `root`, configured in `folder`.
class Nginx {
public:
    Nginx(const std::string& folder, const std::string& root) : port_(FreeLoopbackPort()) {
        const std::string config = folder + "nginx.conf";
        std::ofstream(config) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                              << "error_log " << folder << "error.log;\npid " << folder << "nginx.pid;\n"
                              << "events { worker_connections 256; }\n"
                              << "http {\n  access_log off;\n  sendfile on;\n"
                              << "  client_body_temp_path " << folder << "body;\n  proxy_temp_path " << folder
                              << "proxy;\n  fastcgi_temp_path " << folder << "fastcgi;\n  uwsgi_temp_path " << folder
                              << "uwsgi;\n  scgi_temp_path " << folder << "scgi;\n"
                              << "  types { audio/mpeg mp3; }\n"
                              << "  server { listen 127.0.0.1:" << port_ << "; root " << root << "; }\n}\n";
        std::string program = FindOnPath("nginx");
        if (program.empty()) program = "/usr/sbin/nginx";
        std::string error;
        process_ = ChildProcess::Start(program, {"-p", folder, "-c", config}, &error);
        if (!process_) throw std::runtime_error("cannot start nginx: " + error);
        for (int i = 0; i < 200 && !CanConnectLocal(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!CanConnectLocal(port_)) throw std::runtime_error("nginx did not start; see " + folder + "error.log");
    }
    uint16_t Port() const { return port_; }

private:
    uint16_t port_;
    std::unique_ptr<ChildProcess> process_;  // killed and reaped when the benchmark ends
};

}  // namespace bench
