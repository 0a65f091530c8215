#pragma once

#include "lib/http/body_budget.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace web::detail {

// A request body read into a string that grows only as bytes arrive, never
// beyond its route's limit, with its memory charged to the shared budget.
struct IncomingBody {
    struct value_type {
        std::string bytes;
        uint64_t limit = std::numeric_limits<uint64_t>::max();
        BodyBudget* budget = nullptr;
        uint64_t charged = 0;          // capacity taken from the budget
        bool refusedByBudget = false;  // the budget, not the route limit, stopped it

        value_type() = default;
        value_type(const value_type&) = delete;
        value_type& operator=(const value_type&) = delete;
        ~value_type() { Release(); }

        // Hands the bytes over; the budget stays charged until Release.
        std::string TakeBytes() { return std::move(bytes); }
        void Release() {
            if (budget && charged) budget->Give(charged);
            charged = 0;
        }
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& ec) {
            ec = {};
            if (length && *length > body_.limit) ec = boost::beast::http::error::body_limit;
            announced_ = length ? *length : 0;
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            ec = {};
            const std::size_t count = boost::asio::buffer_size(buffers);
            const uint64_t needed = body_.bytes.size() + count;
            if (needed > body_.limit) {
                ec = boost::beast::http::error::body_limit;
                return 0;
            }
            if (needed > body_.bytes.capacity() && !Grow(needed, ec)) return 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers))
                body_.bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
            return count;
        }

        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        // Doubles the capacity, except that a body whose length was announced
        // takes that length exactly once it has doubled far enough: an exact
        // final step keeps the copy made while growing below 1.5 times the body.
        bool Grow(uint64_t needed, boost::system::error_code& ec) {
            std::string& bytes = body_.bytes;
            uint64_t target = std::max<uint64_t>({needed, bytes.capacity() * 2, 4096});
            if (announced_ && target * 2 > announced_) target = std::max(needed, announced_);
            target = std::min(target, std::max(needed, body_.limit));
            try {
                if (!Charge(target > body_.charged ? target - body_.charged : 0)) return Refuse(ec);
                bytes.reserve(static_cast<std::size_t>(target));
                // The library may round the capacity up; the budget sees what was taken.
                if (bytes.capacity() > body_.charged && !Charge(bytes.capacity() - body_.charged)) return Refuse(ec);
            } catch (const std::bad_alloc&) {
                ec = boost::asio::error::no_memory;
                return false;
            } catch (const std::length_error&) {
                ec = boost::asio::error::no_memory;
                return false;
            }
            return true;
        }

        bool Refuse(boost::system::error_code& ec) {
            body_.refusedByBudget = true;
            ec = boost::asio::error::no_buffer_space;
            return false;
        }

        bool Charge(uint64_t bytes) {
            if (bytes == 0) return true;
            if (body_.budget && !body_.budget->Take(bytes)) return false;
            body_.charged += bytes;
            return true;
        }

        value_type& body_;
        uint64_t announced_ = 0;
    };
};

}  // namespace web::detail
