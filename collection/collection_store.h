#pragma once

#include "collection/stored_prints.h"
#include "collection/track_facts.h"
#include "common/status.h"
#include "lib/sqlite/sqlite_db.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The collection's tables in the state database: the tracks of every source
// and, kept from them, the albums, artists, genres and years with their
// counts. Writes go through a Batch, which remembers what they touched and
// recomputes only those groups when it is committed.
namespace collection {

class CollectionStore {
public:
    // Opens the database (its tables made when missing, and made afresh when
    // they come from an older layout).
    Status Open(const std::string& databasePath);
    sqlite::Database& Database() { return database_; }
    // Moves with every committed batch: what was read before it may be out of date.
    uint64_t Generation() const { return generation_; }

    struct Stored {
        uint64_t fingerprint = 0;
        bool seen = false;  // set by the caller while it compares
    };
    using StoredTracks = std::unordered_map<std::string, Stored>;
    // The fingerprints of one source's tracks, by key; for local tracks, only
    // those found under `origin`.
    StoredTracks Fingerprints(Source source, const std::string& origin = {});
    // The catalogue's tracks, compactly: what a save of a large catalogue
    // compares against. Those kept by the last sync when the tables still
    // carry its mark (a restore brings other tables), else read from the tables.
    StoredPrints TakeCatalogPrints();
    // Marks the tables in the open batch as holding `prints` once it commits.
    std::string MarkCatalogPrints();
    // The batch carrying `mark` committed: `prints` are what the tables hold.
    void KeepCatalogPrints(StoredPrints prints, std::string mark);

    // A small saved value of the index itself (what it was built from).
    std::string StateValue(const std::string& name);
    void SetStateValue(const std::string& name, const std::string& value);

    // Adds the plays to the tracks' counts.
    void AddPlays(const std::vector<std::string>& trackKeys);

    class Batch {
    public:
        explicit Batch(CollectionStore& store);
        ~Batch();  // rolls back when Commit() was not reached
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // `known` false says the track is not in the table yet: nothing of it to touch.
        void Put(const TrackFacts& track, bool known = true);
        void Remove(Source source, const std::string& key);
        // Marks the album of each track key touched (its play count moved).
        void TouchAlbumsOf(const std::vector<std::string>& trackKeys);
        // Recomputes what the writes touched, then commits.
        Status Commit();

    private:
        void TouchTrackGroups(Source source, const std::string& key);
        CollectionStore& store_;
        bool open_ = false;
        bool everything_ = false;  // filling empty tables: every group is made afresh
        std::set<std::string> albums_;
        std::set<std::string> genres_;
    };

private:
    Status CreateTables();
    Status Prepare();
    // `albums` null: every album, into empty tables.
    Status RecomputeAlbums(const std::set<std::string>* albums, std::set<std::string>& artists, std::set<int64_t>& years);
    Status RecomputeGroups(bool everything, const std::set<std::string>& artists, const std::set<std::string>& genres,
                           const std::set<int64_t>& years);

    sqlite::Database database_;
    uint64_t generation_ = 0;
    StoredPrints catalogPrints_;
    std::string catalogPrintsMark_;  // empty: nothing kept
    uint64_t marks_ = 0;
    bool empty_ = false;  // no track in the tables
    sqlite::Statement fingerprints_;
    sqlite::Statement fingerprintsUnder_;
    sqlite::Statement groupsOf_;
    sqlite::Statement put_;
    sqlite::Statement putObject_;
    sqlite::Statement remove_;
    sqlite::Statement removeObject_;
    sqlite::Statement stateValue_;
    sqlite::Statement setStateValue_;
    sqlite::Statement addPlay_;
    sqlite::Statement albumOfKey_;
};

}  // namespace collection
