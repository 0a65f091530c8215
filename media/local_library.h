#pragma once

#include <boost/json/array.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Music files that already lie on this computer: the folder dialog, the
// bounded folder scan with ID3v1 tags, and the track ids the player uses.
namespace media {

// Track ids ("loc_1", "loc_2", ...) and the full paths they stand for. Ids are
// never reused or forgotten while the process runs; lookups ignore letter case.
class LocalTrackTable {
public:
    std::string Add(const std::string& path);
    std::optional<std::string> Find(std::string_view id) const;

private:
    std::unordered_map<std::string, std::string> paths_;  // lower-cased id -> path
    int nextId_ = 1;
};

struct Id3v1Tags {
    std::string title;
    std::string artist;
    std::string album;
};

// The tag in the last 128 bytes of an .mp3 file, converted to UTF-8; empty
// fields for other files, untagged files and files that cannot be read.
Id3v1Tags ReadId3v1Tags(const std::string& path);
std::string Latin1ToUtf8(std::string_view text);

struct ScanLimits {
    int maxDepth = 4;      // the chosen folder is depth 0
    int maxTracks = 800;
};

// Appends a track object for every audio file under `folder` (hidden names
// skipped) to `tracks`, registering each in `table`, within the limits.
void ScanMusicFolder(const std::string& folder, boost::json::array& tracks, LocalTrackTable& table,
                     const ScanLimits& limits = {});

// The user's "Music" folder, else their "Downloads" folder (which may not exist).
std::string DefaultMusicFolder();

// Shows the desktop's folder dialog and returns the chosen folder, or "" when
// the dialog was cancelled or could not be shown.
std::string PickMusicFolder();

}  // namespace media
