#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// Random orders of the albums kept between the pages of one order: the first
// page of a seed sorts the albums once, the pages after it are read from the
// kept order. Orders are kept per state of the index and forgotten when it
// changes.
namespace collection {

class ShuffledAlbums {
public:
    // Forgets the orders when the index is no longer in the state they were made from.
    void Follow(uint64_t generation);

    // The albums' row numbers in the random order of `seed` among the albums
    // `filter` names (a text that tells filters apart), or nullptr when it is
    // not kept. Row numbers hold while the generation does.
    const std::vector<int64_t>* Find(const std::string& filter, uint64_t seed) const;

    // Puts each album (its fixed random number and row number) in the order of
    // `seed`, keeps that order and returns it.
    const std::vector<int64_t>& Keep(const std::string& filter, uint64_t seed,
                                     std::vector<std::pair<int64_t, int64_t>> albums);

    // A seed spread over all bits, so that neighbouring seeds give unrelated orders.
    static int64_t SeedMix(uint64_t seed);

private:
    struct Order {
        std::string filter;
        uint64_t seed = 0;
        std::vector<int64_t> rows;
    };
    uint64_t generation_ = 0;
    std::deque<Order> orders_;  // the most recently made first
};

}  // namespace collection
