/*
 * Gives each found file its tags and id, from the store when its stamp is unchanged and from the
 * file itself otherwise. One lookup and at most one write surround the reading, and results keep
 * the order of the input throughout.
 */
#include "media/cached_track_tags.h"

#include <optional>

namespace media {

ResolvedFolder ResolveTrackTags(const std::string& folder, const std::vector<FoundFile>& files,
                                LocalTrackStore& store) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const FoundFile& file : files) paths.push_back(file.path);
    LocalTrackStore::Snapshot snapshot = store.LookupAll(folder, paths);

    ResolvedFolder result{std::vector<ResolvedFile>(files.size()), snapshot.version};
    std::vector<ResolvedFile>& resolved = result.files;
    std::vector<size_t> changed;
    for (size_t i = 0; i < files.size(); ++i) {
        std::optional<LocalTrackStore::Known>& known = snapshot.known[i];
        if (known && known->stamp == files[i].stamp) resolved[i] = {known->id, std::move(known->tags)};
        else changed.push_back(i);
    }
    // Nothing was written, so the version from the lookup still holds.
    if (changed.empty()) return result;
    for (const size_t i : changed) resolved[i].tags = ReadTrackTags(files[i].path);
    std::vector<LocalTrackStore::Fresh> fresh;
    fresh.reserve(changed.size());
    for (const size_t i : changed) fresh.push_back({files[i].path, files[i].stamp, resolved[i].tags});
    const std::vector<int64_t> ids = store.RememberAll(fresh);
    ++result.storeVersion;  // our own write; any other one in between leaves the store past this
    // Here k counts changed files, not all files: with changed = {2, 5}, ids[1] belongs to
    // files[5]. An id of 0 or less means the file was not stored.
    for (size_t k = 0; k < changed.size(); ++k) {
        resolved[changed[k]].id = ids[k];
        if (ids[k] <= 0) result.complete = false;
    }
    return result;
}

}  // namespace media
