#pragma once

#include "media/folder_scan.h"
#include "media/local_track_store.h"
#include "media/scan_answer_cache.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <functional>
#include <vector>

#include <string>

// Music files that already lie on this computer: the folder dialog and the
// bounded folder scan that lists them with their tags and lasting ids.
namespace media {

// Appends a track object for every audio file under `folder` (hidden names
// skipped) to `tracks`, within the limits. Each file gets its lasting id from
// `store`, and its tags from there while its size and time are unchanged.
void ScanMusicFolder(const std::string& folder, boost::json::array& tracks, LocalTrackStore& store,
                     const ScanLimits& limits = {});

// A track of a fresh scan: the object the scan answers and the tags it was made from.
struct ScannedTrack {
    const boost::json::object& object;
    const TrackTags& tags;
};
// Told of every fresh scan (not of an answer given again) with its tracks in the answer's order.
using ScanListener = std::function<void(const std::string& folder, const std::vector<ScannedTrack>& tracks)>;

// The scan's answer text, {"ok":true,"folder":..,"count":..,"tracks":[..]},
// for a folder that exists. When the walk finds exactly the files a kept
// answer was built from, and the store has not changed since, that answer is
// given again without asking the store or building the track objects.
std::string ScanFolderAnswer(const std::string& folder, LocalTrackStore& store, ScanAnswerCache& answers,
                             const ScanLimits& limits = {}, const ScanListener& listener = {});

// The user's "Music" folder, else their "Downloads" folder (which may not exist).
std::string DefaultMusicFolder();

struct FolderChoice {
    std::string folder;           // "" when nothing was chosen
    bool dialogAvailable = true;  // false without a desktop or without the dialog program
};

// Shows the desktop's folder dialog and returns the chosen folder.
FolderChoice PickMusicFolder();

}  // namespace media
