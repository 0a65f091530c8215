#include "collection/stored_prints.h"

#include <algorithm>

namespace collection {

void StoredPrints::Add(std::string_view key, uint64_t print) {
    entries_.push_back({print, static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.size()), false});
    keys_.append(key);
}

void StoredPrints::Sort() {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.print < b.print; });
    byKey_.clear();
}

StoredPrints::Entry* StoredPrints::FindUnseen(uint64_t print) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), print,
                               [](const Entry& entry, uint64_t wanted) { return entry.print < wanted; });
    for (; at != entries_.end() && at->print == print; ++at)
        if (!at->seen) return &*at;
    return nullptr;
}

StoredPrints::Entry* StoredPrints::FindKey(std::string_view key) {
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
