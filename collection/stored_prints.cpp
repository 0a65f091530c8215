/*
 * Matches tracks to stored entries by fingerprint or by key. Add fills the entries, Index builds
 * the table, then the finds return pointers into entries_, which a later Add can invalidate. The
 * finds leave the seen flag to the caller.
 */
#include "collection/stored_prints.h"

#include <algorithm>

namespace collection {

void StoredPrints::Add(std::string_view key, uint64_t print) {
    // The offset is taken before the append, so it marks where this key begins.
    entries_.push_back({print, static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.size()), false});
    keys_.append(key);
}

namespace {

// A few keys (a save that changed a few tracks) are found by reading the list;
// more are worth sorting it.
constexpr size_t kLookupsBeforeSorting = 16;

}  // namespace

void StoredPrints::Index() {
    // A power of two lets a mask pick the slot, and at least half the slots stay free, so probing
    // ends: 9 entries get 32 slots.
    size_t size = 16;
    while (size < entries_.size() * 2) size *= 2;
    slots_.assign(size, 0);
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        size_t slot = entries_[i].print & (size - 1);
        while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
        slots_[slot] = i + 1;
    }
    byKey_.clear();
    keyLookups_ = 0;
}

StoredPrints::Entry* StoredPrints::FindUnseen(uint64_t print) {
    if (slots_.empty()) return nullptr;
    for (size_t slot = print & (slots_.size() - 1); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
        Entry& entry = entries_[slots_[slot] - 1];
        // Entries sharing a fingerprint have slots of their own, so passing over seen ones lets
        // each be matched once.
        if (entry.print == print && !entry.seen) return &entry;
    }
    return nullptr;
}

StoredPrints::Entry* StoredPrints::FindKey(std::string_view key) {
    if (++keyLookups_ <= kLookupsBeforeSorting) {
        for (Entry& entry : entries_)
            if (Key(entry) == key) return &entry;
        return nullptr;
    }
    // Sizes differ when no sort has followed Index; the 17th lookup is the first to get here.
    if (byKey_.size() != entries_.size()) {
        byKey_.resize(entries_.size());
        for (uint32_t i = 0; i < byKey_.size(); ++i) byKey_[i] = i;
        std::sort(byKey_.begin(), byKey_.end(), [&](uint32_t a, uint32_t b) { return Key(entries_[a]) < Key(entries_[b]); });
    }
    const auto at = std::lower_bound(byKey_.begin(), byKey_.end(), key,
                                     [&](uint32_t place, std::string_view wanted) { return Key(entries_[place]) < wanted; });
    return at != byKey_.end() && Key(entries_[*at]) == key ? &entries_[*at] : nullptr;
}

}  // namespace collection
