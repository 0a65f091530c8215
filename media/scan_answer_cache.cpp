#include "media/scan_answer_cache.h"

#include <algorithm>

namespace media {

std::shared_ptr<const std::string> ScanAnswerCache::Find(const std::string& folder,
                                                         const std::vector<FoundFile>& files,
                                                         uint64_t storeVersion) {
    std::lock_guard guard(lock_);
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.folder == folder; });
    if (at == entries_.end()) return nullptr;
    if (at->storeVersion != storeVersion || at->files != files) {
        entries_.erase(at);  // the folder or the store changed: a fresh scan replaces it
        return nullptr;
    }
    std::rotate(at, at + 1, entries_.end());
    return entries_.back().answer;
}

void ScanAnswerCache::Keep(const std::string& folder, std::vector<FoundFile> files, uint64_t storeVersion,
                           std::shared_ptr<const std::string> answer) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.folder == folder; });
    if (entries_.size() >= kKeptFolders) entries_.erase(entries_.begin());
    entries_.push_back({folder, std::move(files), storeVersion, std::move(answer)});
}

}  // namespace media
