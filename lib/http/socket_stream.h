#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace web::detail {

// A blocking socket seen by Beast as a synchronous stream, where every read
// waits at most until a deadline: a fixed moment (the whole request head must
// arrive by then), or for a body a fresh idle limit per read together with a
// minimum average rate once a grace period has passed, so that a body sent
// a byte at a time cannot hold its connection for ever.
class SocketStream {
public:
    using Clock = std::chrono::steady_clock;

    explicit SocketStream(int descriptor) : descriptor_(descriptor) {}

    void ReadBy(Clock::time_point deadline) {
        deadline_ = deadline;
        idleLimit_ = {};
    }
    void ReadBody(std::chrono::milliseconds idleLimit, std::chrono::milliseconds grace, uint64_t minBytesPerSecond) {
        idleLimit_ = idleLimit;
        bodyStart_ = Clock::now();
        bodyGrace_ = grace;
        minBytesPerSecond_ = minBytesPerSecond;
        bodyBytes_ = 0;
    }

    template <class MutableBuffers>
    size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        ec = {};
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::mutable_buffer buffer(*it);
            if (buffer.size() == 0) continue;
            return ReadInto(buffer.data(), buffer.size(), ec);
        }
        return 0;
    }

    template <class MutableBuffers>
    size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code ec;
        const size_t count = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return count;
    }

    template <class ConstBuffers>
    size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
        ec = {};
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::const_buffer buffer(*it);
            if (buffer.size() == 0) continue;
            const ssize_t sent = ::send(descriptor_, buffer.data(), buffer.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                ec = boost::system::error_code(errno, boost::system::system_category());
                return 0;
            }
            return static_cast<size_t>(sent);
        }
        return 0;
    }

    template <class ConstBuffers>
    size_t write_some(const ConstBuffers& buffers) {
        boost::system::error_code ec;
        const size_t count = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return count;
    }

private:
    size_t ReadInto(void* data, size_t size, boost::system::error_code& ec) {
        for (;;) {
            const int waitMs = WaitMilliseconds();
            pollfd entry{descriptor_, POLLIN, 0};
            const int ready = waitMs < 0 ? 0 : ::poll(&entry, 1, waitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                ec = boost::asio::error::timed_out;
                return 0;
            }
            const ssize_t received = ::recv(descriptor_, data, size, 0);
            if (received < 0 && errno == EINTR) continue;
            if (received < 0) {
                ec = boost::system::error_code(errno, boost::system::system_category());
                return 0;
            }
            if (received == 0) {
                ec = boost::asio::error::eof;
                return 0;
            }
            bodyBytes_ += static_cast<uint64_t>(received);
            return static_cast<size_t>(received);
        }
    }

    int WaitMilliseconds() const {
        const auto now = Clock::now();
        if (idleLimit_.count() <= 0) return MillisecondsUntil(deadline_, now);
        Clock::time_point until = now + idleLimit_;
        if (minBytesPerSecond_ > 0) {
            // The moment the bytes so far stop meeting the minimum average rate.
            const auto earned = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(bodyBytes_) / static_cast<double>(minBytesPerSecond_)));
            until = std::min(until, bodyStart_ + std::max<Clock::duration>(bodyGrace_, earned));
        }
        return MillisecondsUntil(until, now);
    }

    // Negative once the moment has passed: the read fails without waiting.
    static int MillisecondsUntil(Clock::time_point until, Clock::time_point now) {
        if (until <= now) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        return static_cast<int>(left) + 1;
    }

    int descriptor_;
    Clock::time_point deadline_ = Clock::now();
    std::chrono::milliseconds idleLimit_{0};
    Clock::time_point bodyStart_;
    std::chrono::milliseconds bodyGrace_{0};
    uint64_t minBytesPerSecond_ = 0;
    uint64_t bodyBytes_ = 0;
};

}  // namespace web::detail
