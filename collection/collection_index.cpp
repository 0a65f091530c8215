/*
 * Keeps one set of collection tables in step with the catalogue, the recent list, the scanned
 * folders and the offline folder, and lends them to readers. SectionSaved and Read both run
 * CatchUp under lock_, which compares remembered revisions and a folder stamp with the present
 * ones and syncs only what differs. A sync that fails is printed and leaves its mark unmoved, so
 * the next catch-up tries again. Scanned folders are filed at once instead. Nothing is read or
 * filed until Open has set open_.
 */
#include "collection/collection_index.h"

#include "collection/catalog_source.h"
#include "collection/local_source.h"
#include "collection/offline_source.h"
#include "collection/play_counts.h"

#include <cstdio>

#include <malloc.h>

namespace collection {

namespace {

constexpr char kCatalogRevision[] = "catalogRevision";
constexpr char kRecentRevision[] = "recentRevision";
constexpr char kRecentTop[] = "recentTop";

// Gives -1 when nothing is stored, which differs from the 0 of a section never saved, so new
// tables still get their first sync.
int64_t StoredNumber(CollectionStore& store, const char* name) {
    const std::string text = store.StateValue(name);
    return text.empty() ? -1 : std::stoll(text);
}

void Complain(const Status& status) {
    if (!status.ok) std::fprintf(stderr, "[OrvaneCode] Collection index: %s\n", status.message.c_str());
}

}  // namespace

CollectionIndex::CollectionIndex(std::string databasePath, std::string mediaDir)
    : databasePath_(std::move(databasePath)), mediaDir_(std::move(mediaDir)) {}

CollectionIndex::~CollectionIndex() {
    if (firstCatchUp_.joinable()) firstCatchUp_.join();
}

Status CollectionIndex::Open() {
    // Joined before lock_ is taken: the thread locks it too, so waiting for it under the lock
    // would never end.
    if (firstCatchUp_.joinable()) firstCatchUp_.join();
    std::lock_guard guard(lock_);
    if (Status opened = store_.Open(databasePath_); !opened.ok) return opened;
    if (Status prepared = revisions_.Prepare(store_.Database(),
                                              "SELECT k, revision FROM section_revisions WHERE k IN ('catalog', 'recent')");
        !prepared.ok)
        return prepared;
    catalogRevision_ = StoredNumber(store_, kCatalogRevision);
    recentRevision_ = StoredNumber(store_, kRecentRevision);
    open_ = true;
    // What the start freed (the catalogue import's parse above all) goes back to
    // the system before the build, and what the build freed after it, so that
    // their peaks do not add up.
    firstCatchUp_ = std::thread([this] {
        ::malloc_trim(0);
        {
            // Open still holds lock_ when it starts the thread, so the build cannot begin before
            // Open lets go of it.
            std::lock_guard catchingUp(lock_);
            CatchUp();
        }
        ::malloc_trim(0);
    });
    return Status::Success();
}

void CollectionIndex::ReadRevisions(int64_t& catalog, int64_t& recent) {
    catalog = recent = 0;
    revisions_.Reset();
    while (revisions_.Next() == sqlite::Statement::Step::Row)
        (revisions_.ColumnText(0) == "catalog" ? catalog : recent) = revisions_.ColumnInt64(1);
    revisions_.Reset();
}

void CollectionIndex::CatchUp() {
    int64_t catalog = 0, recent = 0;
    ReadRevisions(catalog, recent);
    if (catalog != catalogRevision_) CatchUpCatalog(catalog);
    CatchUpOffline();
    // After the tracks, so that a play of a track that just came counts for its album.
    if (recent != recentRevision_) CatchUpPlays(recent);
}

void CollectionIndex::CatchUpCatalog(int64_t revision) {
    // The text at hand is used only when its revision is the one the database reports; otherwise,
    // as on a plain read where the saved revision is -1, the section is read back.
    const bool saved = savedCatalog_.revision == revision;
    const Status synced = SyncCatalog(store_, saved ? std::optional(savedCatalog_.text) : std::nullopt);
    Complain(synced);
    if (!synced.ok) return;
    catalogRevision_ = revision;
    store_.SetStateValue(kCatalogRevision, std::to_string(revision));
}

void CollectionIndex::CatchUpPlays(int64_t revision) {
    std::string top;
    const std::vector<std::string> plays = NewPlays(store_.Database(), store_.StateValue(kRecentTop), top);
    CollectionStore::Batch batch(store_);
    store_.AddPlays(plays);
    batch.TouchAlbumsOf(plays);
    store_.SetStateValue(kRecentTop, top);
    store_.SetStateValue(kRecentRevision, std::to_string(revision));
    const Status committed = batch.Commit();
    Complain(committed);
    if (committed.ok) recentRevision_ = revision;
}

void CollectionIndex::CatchUpOffline() {
    // The stamp is taken before the sync, so the one kept does not vouch for changes made
    // meanwhile.
    const std::string stamp = OfflineFolderStamp(mediaDir_);
    if (!offlineChanged_ && stamp == offlineStamp_) return;
    const Status synced = SyncOfflineFiles(store_, mediaDir_);
    Complain(synced);
    if (!synced.ok) return;
    offlineChanged_ = false;
    offlineStamp_ = stamp;
}

void CollectionIndex::SectionSaved(std::string_view section, int64_t revision, std::string_view text) {
    if (section != "catalog" && section != "recent") return;
    std::lock_guard guard(lock_);
    if (!open_) return;
    if (section == "catalog") savedCatalog_ = {revision, text};
    CatchUp();
    // The view points into the caller's text, so it is dropped before that text can go away.
    savedCatalog_ = {};
}

void CollectionIndex::FolderScanned(const std::string& folder, const std::vector<media::ScannedTrack>& tracks) {
    std::lock_guard guard(lock_);
    if (open_) Complain(SyncScannedFolder(store_, folder, tracks));
}

void CollectionIndex::OfflineFilesChanged() {
    std::lock_guard guard(lock_);
    offlineChanged_ = true;
}

// `read` runs with lock_ held and must not call back into the index, whose mutex is not recursive.
Status CollectionIndex::Read(const std::function<Status(sqlite::Database&)>& read) {
    std::lock_guard guard(lock_);
    if (!open_) return Status::Failure("The music collection is not available right now.");
    CatchUp();
    return read(store_.Database());
}

Status CollectionIndex::ReadShuffled(const std::function<Status(sqlite::Database&, ShuffledAlbums&)>& read) {
    return Read([&](sqlite::Database& database) {
        shuffles_.Follow(store_.Generation());
        return read(database, shuffles_);
    });
}

}  // namespace collection
