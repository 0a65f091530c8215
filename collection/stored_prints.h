#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The keys and fingerprints of one source's stored tracks, kept compactly (one
// text holding every key, an open table of fingerprints) so that a save of a
// large catalogue compares its tracks without a table of strings.
namespace collection {

class StoredPrints {
public:
    struct Entry {
        uint64_t print = 0;
        uint32_t keyAt = 0, keyLength = 0;
        bool seen = false;  // set while a save compares
    };

    void Add(std::string_view key, uint64_t print);
    // Call once every track is added, before the finds.
    void Index();

    // A track with this fingerprint not yet seen, or nullptr.
    Entry* FindUnseen(uint64_t print);
    // The track with this key, or nullptr.
    Entry* FindKey(std::string_view key);
    std::string_view Key(const Entry& entry) const { return std::string_view(keys_).substr(entry.keyAt, entry.keyLength); }
    std::vector<Entry>& Entries() { return entries_; }

private:
    std::string keys_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;  // places in entries_ plus one, by fingerprint, probed in turn; 0 is free
    std::vector<uint32_t> byKey_;  // places in entries_ sorted by key, made once keys are looked up often
    size_t keyLookups_ = 0;
};

}  // namespace collection
