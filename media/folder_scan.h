#pragma once

#include "media/local_track_store.h"

#include <string>
#include <vector>

// The bounded walk of a music folder: which audio files it holds, with their
// size and modification time, before any tag or id is known.
namespace media {

struct ScanLimits {
    int maxDepth = 4;      // the chosen folder is depth 0
    int maxTracks = 800;
};

// A file the walk found. `path` is the file itself (a link's checked target);
// `name` and `label` (its folder's name) are what the listing showed.
struct FoundFile {
    std::string path;
    std::string name;
    std::string folder;     // the folder it was found in, with its trailing "/"
    std::string label;
    std::string extension;  // lower-cased, with its dot
    FileStamp stamp;
    bool operator==(const FoundFile&) const = default;
};

// The audio files under `folder` (hidden names skipped, links into loops not
// followed), in listing order, within the limits.
std::vector<FoundFile> FindMusicFiles(const std::string& folder, const ScanLimits& limits = {});

}  // namespace media
