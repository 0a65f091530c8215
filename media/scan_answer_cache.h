#pragma once

#include "media/folder_scan.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The answers of the last few folder scans, each kept with the files its walk
// found and the track store's version it was built at, so that a rescan of
// an unchanged folder is answered from here. Safe to share between threads.
namespace media {

class ScanAnswerCache {
public:
    static constexpr size_t kKeptFolders = 4;

    // The answer kept for `folder` when it was built from exactly `files` at
    // `storeVersion`; nothing otherwise.
    std::shared_ptr<const std::string> Find(const std::string& folder, const std::vector<FoundFile>& files,
                                            uint64_t storeVersion);
    // Keeps `answer` for `folder`, in place of the one kept before; the
    // folder scanned longest ago makes room when all places are taken.
    void Keep(const std::string& folder, std::vector<FoundFile> files, uint64_t storeVersion,
              std::shared_ptr<const std::string> answer);

private:
    struct Entry {
        std::string folder;
        std::vector<FoundFile> files;
        uint64_t storeVersion = 0;
        std::shared_ptr<const std::string> answer;
    };

    std::mutex lock_;
    std::vector<Entry> entries_;  // the most recently used last
};

}  // namespace media
