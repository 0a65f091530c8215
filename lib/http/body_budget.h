#pragma once

#include <atomic>
#include <cstdint>

namespace web {

// Bytes of request bodies held in memory across all connections. A body
// takes its share as it grows and gives it back once it has been answered.
class BodyBudget {
public:
    explicit BodyBudget(uint64_t capacity) : capacity_(capacity) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // False, taking nothing, when `bytes` more would pass the capacity.
    bool Take(uint64_t bytes) {
        uint64_t used = used_.load();
        do {
            if (bytes > capacity_ || used > capacity_ - bytes) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void Give(uint64_t bytes) { used_ -= bytes; }
    uint64_t InUse() const { return used_; }

private:
    const uint64_t capacity_;
    std::atomic<uint64_t> used_{0};
};

}  // namespace web
