#pragma once

#include "lib/sqlite/sqlite_db.h"
#include "media/track_tags.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The lasting ids of local music files ("loc_" + a number that a full path
// keeps across scans and restarts) and the tags last read from each file,
// kept with the file's size and modification time so an unchanged file is not
// read again. One table in the state database; no lock of its own.
namespace media {

struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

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
    // Keeps the tags read at `stamp` and returns the path's id, the one it had
    // before when it had one; 0 when nothing could be stored.
    int64_t Remember(const std::string& path, const FileStamp& stamp, const TrackTags& tags);
    // The path of an id in "loc_<n>" form (any letter case); nothing for others.
    std::optional<std::string> PathFor(std::string_view id);

    // Groups the lookups of one scan into one read, which takes the
    // database's lock once instead of once a file.
    void BeginReads();
    void EndReads();
    // Groups the writes of one scan into one short transaction.
    void BeginWrites();
    void EndWrites();

private:
    bool OpenTable(const std::string& databasePath);

    sqlite::Database database_;
    sqlite::Statement lookup_;
    sqlite::Statement remember_;
    sqlite::Statement pathFor_;
};

std::string LocalTrackId(int64_t number);

}  // namespace media
