#pragma once

#include "media/folder_scan.h"
#include "media/local_track_store.h"
#include "media/track_tags.h"

#include <cstdint>
#include <string>
#include <vector>

// The tags of music files through the local track store: a file whose size
// and modification time are what the store last saw takes its tags (and id)
// from there; any other is read, and what was read is kept for next time.
namespace media {

struct ResolvedFile {
    int64_t id = 0;  // 0 until stored
    TrackTags tags;
};

struct ResolvedFolder {
    std::vector<ResolvedFile> files;  // in the order of the files asked for
    uint64_t storeVersion = 0;        // what the store's version is while the files still hold
    bool complete = true;             // every file got its id
};

// `files` lie under `folder` (the store reads that folder's rows in one query).
// The store is asked once before and once after the files are read, so
// nothing is held while music files are opened.
ResolvedFolder ResolveTrackTags(const std::string& folder, const std::vector<FoundFile>& files,
                                LocalTrackStore& store);

}  // namespace media
