#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace web::detail {

// A blocking socket seen by Beast as a synchronous stream, where every read
// waits at most until a deadline: a fixed moment (the whole request head must
// arrive by then) or a fresh idle limit per read (a body that stops moving).
class SocketStream {
public:
    using Clock = std::chrono::steady_clock;

    explicit SocketStream(int descriptor) : descriptor_(descriptor) {}

    void ReadBy(Clock::time_point deadline) {
        deadline_ = deadline;
        idleLimit_ = {};
    }
    void ReadIdleLimit(std::chrono::milliseconds limit) { idleLimit_ = limit; }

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
            int waitMs;
            if (idleLimit_.count() > 0) {
                waitMs = static_cast<int>(idleLimit_.count());
            } else {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
                waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            pollfd entry{descriptor_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, waitMs);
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
            return static_cast<size_t>(received);
        }
    }

    int descriptor_;
    Clock::time_point deadline_ = Clock::now();
    std::chrono::milliseconds idleLimit_{0};
};

}  // namespace web::detail
