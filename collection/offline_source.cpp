/*
 * Brings the stored offline tracks in line with the audio files of one folder. SyncOfflineFiles
 * loads the stored fingerprints, marks those whose files it meets as seen, puts files that are new
 * or changed, removes what stayed unseen and commits it all as one batch. A fingerprint comes from
 * file size and modification time alone, so tags are read only for files that are put.
 */
#include "collection/offline_source.h"

#include "collection/collection_names.h"
#include "common/time_format.h"
#include "lib/json/json_writer.h"
#include "media/media_names.h"
#include "media/offline_store.h"
#include "media/track_tags.h"

#include <boost/json/object.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace collection {

namespace {

constexpr std::string_view kOfflineIdPrefix = "offline:";
constexpr std::string_view kRecordingPrefix = "rec_";

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Hashes the text "size:seconds.nanoseconds", such as "1200:5.7"; the separators keep neighbouring
// numbers from running together.
uint64_t StampHash(const struct stat& info) {
    const std::string stamp = std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
                              std::to_string(info.st_mtim.tv_nsec);
    return StableHash(stamp);
}

// The title a file without one in its tags is shown with: its name without
// the extension (and a recording's prefix), underscores as spaces.
std::string TitleFromName(std::string_view name) {
    // For "rec_my_take.mp3" the steps give "rec_my_take", "my_take" and "my take"; the prefix goes
    // before the underscores do, since it contains one. When tidying leaves nothing, the whole
    // file name is the title.
    std::string title(name.substr(0, name.rfind('.')));
    if (title.rfind(kRecordingPrefix, 0) == 0) title.erase(0, kRecordingPrefix.size());
    for (char& c : title)
        if (c == '_') c = ' ';
    return TidyName(title).empty() ? std::string(name) : TidyName(title);
}

TrackFacts FactsOf(const std::string& name, const std::string& path, const struct stat& info) {
    const media::TrackTags tags = media::ReadTrackTags(path);
    TrackFacts track;
    track.source = Source::Offline;
    track.key = std::string(kOfflineIdPrefix) + name;
    // Must be the same hash SyncOfflineFiles compares with, or each sync would put the file again.
    track.fingerprint = StampHash(info);
    track.title = tags.title.empty() ? TitleFromName(name) : tags.title;
    track.artist = tags.artist;
    track.album = tags.album;
    track.genre = tags.genre;
    track.year = tags.year;
    track.trackNumber = tags.trackNumber;
    track.durationMs = std::llround(tags.durationSeconds * 1000);

    boost::json::object object;
    object["id"] = track.key;
    object["title"] = track.title;
    // The names for unknown go only into the player's object; track.artist and track.album stay
    // empty, which is how FiledAlbumArtist recognises an unknown artist.
    object["artist"] = track.artist.empty() ? std::string(kUnknownArtist) : track.artist;
    object["album"] = track.album.empty() ? std::string(kUnknownAlbum) : track.album;
    if (!tags.genre.empty()) object["genre"] = tags.genre;
    object["localUrl"] = std::string(media::kMediaFilePrefix) + name;
    object["fileName"] = name;
    object["sizeBytes"] = static_cast<uint64_t>(info.st_size);
    object["modifiedAt"] = FormatLocalTime(info.st_mtime, kDateTimePattern);
    object["category"] = "Offline";
    if (tags.durationSeconds > 0) object["durationSeconds"] = tags.durationSeconds;
    track.object = JsonText(object);
    return track;
}

}  // namespace

std::string OfflineFolderStamp(const std::string& mediaDir) {
    struct stat info {};
    // A failed stat gives a fixed word that no numeric stamp can equal, so a folder that appears
    // later gets a different stamp.
    if (::stat(mediaDir.c_str(), &info) != 0) return "missing";
    return std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
}

Status SyncOfflineFiles(CollectionStore& store, const std::string& mediaDir) {
    CollectionStore::StoredTracks stored = store.Fingerprints(Source::Offline);
    CollectionStore::Batch batch(store);
    if (std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(mediaDir.c_str())); listing) {
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string name = entry->d_name;
            // Hidden names, partial downloads (".tmp") and anything that is not audio stay out.
            if (name.empty() || name[0] == '.' || !media::IsAudioExtension(media::LowerExtension(name))) continue;
            // No separator is added here, so mediaDir has to end with one.
            const std::string path = mediaDir + name;
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            const auto known = stored.find(std::string(kOfflineIdPrefix) + name);
            if (known != stored.end()) {
                // Marked before the comparison, because an unchanged file skips the rest and would
                // otherwise be removed by the last loop.
                known->second.seen = true;
                if (known->second.fingerprint == StampHash(info)) continue;
            }
            batch.Put(FactsOf(name, path, info));
        }
    }
    for (const auto& [key, track] : stored)
        if (!track.seen) batch.Remove(Source::Offline, key);
    return batch.Commit();
}

}  // namespace collection
