#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

// A GSM modem on the far side of a pseudo-terminal: the engine opens Port()
// (/dev/pts/N) as it would a modem's serial port. The modem answers "OK" to
// AT commands, "> " to AT+CMGS, and after the text's Ctrl-Z either a message
// reference and "OK" or "ERROR"; a silent one answers nothing at all.
class FakeModem {
public:
    enum class Reply { Accepts, Errors, Silent };

    explicit FakeModem(Reply reply = Reply::Accepts) : reply_(reply) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        port_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { Loop(); });
    }
    ~FakeModem() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
    }
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    const std::string& Port() const { return port_; }
    // Every byte the engine wrote so far.
    std::string Received() const {
        std::lock_guard guard(lock_);
        return received_;
    }

private:
    void Loop() {
        std::string line;
        while (!stopping_) {
            pollfd waitFor{master_, POLLIN, 0};
            if (::poll(&waitFor, 1, 20) <= 0 || !(waitFor.revents & POLLIN)) {
                if (waitFor.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            for (ssize_t i = 0; i < n; ++i) Take(buffer[i], line);
        }
    }

    void Take(char c, std::string& line) {
        {
            std::lock_guard guard(lock_);
            received_ += c;
        }
        if (c == 26) {
            line.clear();
            Say(reply_ == Reply::Errors ? "\r\nERROR\r\n" : "\r\n+CMGS: 7\r\n\r\nOK\r\n");
        } else if (c == '\r') {
            Say(line.rfind("AT+CMGS=", 0) == 0 ? "\r\n> " : "\r\nOK\r\n");
            line.clear();
        } else {
            line += c;
        }
    }

    void Say(const std::string& text) {
        if (reply_ != Reply::Silent) [[maybe_unused]] auto written = ::write(master_, text.data(), text.size());
    }

    const Reply reply_;
    int master_ = -1;
    std::string port_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::string received_;
    std::thread thread_;
};
