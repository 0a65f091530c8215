#pragma once

#include "lib/sqlite/sqlite_db.h"
#include "media/track_tags.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lasting ids of local music files ("loc_" + a number that a full path
// keeps across scans and restarts) and the tags last read from each file,
// kept with the file's size and modification time so an unchanged file is not
// read again. One table in the state database, guarded by a lock of its own
// that is never held while a music file is read.
namespace media {

struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& info);

class LocalTrackStore {
public:
    // Opens (or creates) the table in the database at `databasePath`. When the
    // database cannot be used, ids last only while the process runs.
    explicit LocalTrackStore(const std::string& databasePath);

    struct Known {
        int64_t id = 0;
        FileStamp stamp;
        TrackTags tags;
    };
    std::optional<Known> Lookup(const std::string& path);
    struct Snapshot {
        std::vector<std::optional<Known>> known;  // in the order of the paths asked for
        uint64_t version = 0;                     // Version() when they were read
    };
    // What is known of each of `paths`. The rows under `folder` come in one
    // query; paths outside it (reached through links) are looked up one by one.
    Snapshot LookupAll(const std::string& folder, const std::vector<std::string>& paths);

    struct Fresh {
        const std::string& path;
        FileStamp stamp;
        const TrackTags& tags;
    };
    // Keeps the tags read at `stamp` and returns the path's id, the one it had
    // before when it had one; 0 when nothing could be stored.
    int64_t Remember(const std::string& path, const FileStamp& stamp, const TrackTags& tags);
    // Remember for many files in one transaction; the ids in their order.
    std::vector<int64_t> RememberAll(const std::vector<Fresh>& files);
    // Moves by exactly one with every Remember or RememberAll call (and with
    // nothing else), so what was built from a read is current while it has
    // not moved past the writes the builder made itself.
    uint64_t Version();
    // The path of an id in "loc_<n>" form (any letter case); nothing for others.
    std::optional<std::string> PathFor(std::string_view id);

private:
    bool OpenTable(const std::string& databasePath);
    Known KnownFromRow(const sqlite::Statement& row, int firstColumn) const;
    int64_t RememberOne(const Fresh& file);

    std::mutex lock_;
    uint64_t version_ = 0;
    sqlite::Database database_;
    sqlite::Statement lookup_;
    sqlite::Statement lookupFolder_;
    sqlite::Statement remember_;
    sqlite::Statement pathFor_;
};

std::string LocalTrackId(int64_t number);

}  // namespace media
