#include "collection/shuffled_albums.h"

#include <algorithm>

namespace collection {

namespace {

// A few screens (and a phone app) may page through orders of their own at once.
constexpr size_t kKeptOrders = 4;

}  // namespace

int64_t ShuffledAlbums::SeedMix(uint64_t seed) {
    seed += 0x9e3779b97f4a7c15ull;
    seed = (seed ^ (seed >> 30)) * 0xbf58476d1ce4e5b9ull;
    seed = (seed ^ (seed >> 27)) * 0x94d049bb133111ebull;
    return static_cast<int64_t>((seed ^ (seed >> 31)) >> 2);
}

void ShuffledAlbums::Follow(uint64_t generation) {
    if (generation != generation_) orders_.clear();
    generation_ = generation;
}

const std::vector<int64_t>* ShuffledAlbums::Find(const std::string& filter, uint64_t seed) const {
    for (const Order& order : orders_)
        if (order.seed == seed && order.filter == filter) return &order.rows;
    return nullptr;
}

const std::vector<int64_t>& ShuffledAlbums::Keep(const std::string& filter, uint64_t seed,
                                                  std::vector<std::pair<int64_t, int64_t>> albums) {
    // Each album's fixed number mixed with the seed's: one order per seed.
    const int64_t mix = SeedMix(seed);
    for (auto& album : albums) album.first ^= mix;
    std::sort(albums.begin(), albums.end());
    Order order{filter, seed, {}};
    order.rows.reserve(albums.size());
    for (const auto& album : albums) order.rows.push_back(album.second);
    if (orders_.size() == kKeptOrders) orders_.pop_back();
    orders_.push_front(std::move(order));
    return orders_.front().rows;
}

}  // namespace collection
