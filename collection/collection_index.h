#pragma once

#include "collection/collection_store.h"
#include "collection/shuffled_albums.h"
#include "media/local_library.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The collection index: one set of tables over the catalogue, the scanned
// folders and the offline store, brought up to date as each of them changes.
// Every read first catches up with what changed (a cheap look at the
// catalogue's and the recent list's revisions and at the store folder), so an
// answer never shows a state older than the last save.
namespace collection {

class CollectionIndex {
public:
    CollectionIndex(std::string databasePath, std::string mediaDir);
    // Waits for the catch-up that Open started.
    ~CollectionIndex();
    CollectionIndex(const CollectionIndex&) = delete;
    CollectionIndex& operator=(const CollectionIndex&) = delete;

    // Opens the tables, then catches up with every source on a thread of its
    // own: the first build over a large catalogue (a new install, or a new
    // layout of the tables) takes a good part of a second, and the engine
    // starts answering meanwhile. A read that comes first waits for it.
    Status Open();

    // The state store saved a section: its new revision and the text stored,
    // which the catalogue is read from instead of being read back.
    void SectionSaved(std::string_view section, int64_t revision, std::string_view text);
    // A fresh scan of `folder` found these tracks.
    void FolderScanned(const std::string& folder, const std::vector<media::ScannedTrack>& tracks);
    // A file of the offline store came, changed or went.
    void OfflineFilesChanged();

    // Runs `read` over the current tables, one reader or writer at a time.
    Status Read(const std::function<Status(sqlite::Database&)>& read);
    // Read, with the random orders of albums kept for the current tables.
    Status ReadShuffled(const std::function<Status(sqlite::Database&, ShuffledAlbums&)>& read);

private:
    void CatchUp();
    void CatchUpCatalog(int64_t revision);
    void CatchUpPlays(int64_t revision);
    void CatchUpOffline();
    void ReadRevisions(int64_t& catalog, int64_t& recent);

    const std::string databasePath_;
    const std::string mediaDir_;
    std::mutex lock_;
    bool open_ = false;
    CollectionStore store_;
    sqlite::Statement revisions_;
    int64_t catalogRevision_ = -1;
    int64_t recentRevision_ = -1;
    bool offlineChanged_ = true;
    std::string offlineStamp_;
    ShuffledAlbums shuffles_;
    std::thread firstCatchUp_;
    // The catalogue text just saved, while SectionSaved runs.
    struct SavedCatalog {
        int64_t revision = -1;
        std::string_view text;
    } savedCatalog_;
};

}  // namespace collection
