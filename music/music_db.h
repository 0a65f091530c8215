#pragma once

#include "common/status.h"
#include "lib/sqlite/sqlite_db.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The player's whole state as six JSON sections in one SQLite table. The store
// has no lock of its own: the HTTP service calls it under its request lock.
class TMusicDB {
public:
    static constexpr std::array<std::string_view, 6> kSectionNames = {
        "settings", "catalog", "library", "playlists", "lyrics", "recent"};
    static const std::string_view kDefaultSettingsJson;
    // Track members that never leave the engine in catalogue or library data.
    static constexpr std::array<std::string_view, 5> kPrivateTrackMembers = {"artist_email", "artist_phone",
                                                                             "uploader_account", "email", "phone"};

    // Opens or creates the database, prepares the table and fills missing
    // sections (importing the seed catalogue where needed). Nothing on failure.
    static std::unique_ptr<TMusicDB> Open(const std::string& databasePath, const std::string& seedPath,
                                          Status& status);
    ~TMusicDB();
    TMusicDB(const TMusicDB&) = delete;
    TMusicDB& operator=(const TMusicDB&) = delete;

    // The stored text of a section; empty when there is no row.
    Status GetSection(std::string_view name, std::string& text);
    Status PutSection(std::string_view name, std::string_view text);
    // True when the stored text, trimmed, is neither empty nor "[]" nor "{}".
    bool HasSection(std::string_view name);

    static std::string DefaultSectionJson(std::string_view name);
    static bool IsKnownSection(std::string_view name);
    // Removes the private track members from an object, or from every object of
    // an array (walking nested arrays, not members).
    static void StripPrivateFields(boost::json::value& value);

    // {"ok":true,"settings":...,"catalog":...,...,"recent":...,"revisions":{...}} with broken
    // sections read as their defaults.
    Status GetStateJson(std::string& out);

    // {"ok":true,"tracks":[...]}: the first `count` tracks (objects) of the catalogue, private
    // members removed, read without the rest of it.
    Status GetCatalogStart(size_t count, std::string& out);

    // Every save of a section raises its revision by one, in the same transaction as the
    // section itself; a section never saved has revision 0.
    Status GetRevision(std::string_view name, int64_t& revision);
    Status GetRevisions(std::array<int64_t, kSectionNames.size()>& revisions);
    // After a restore replaced the records over another connection: every section's
    // revision becomes one more than the higher of its stored one and `before` (the
    // revisions handed out until then), so no copy taken earlier passes as current.
    using Revisions = std::array<int64_t, kSectionNames.size()>;
    Status RaiseRevisionsAbove(const Revisions& before, Revisions& raised);
    // Appends "section":"<name>","revision":N,"value":<the section as the state read gives it>.
    Status AppendSectionMembers(std::string_view name, std::string& out);
    // Told of every committed save, with the section's name, its new revision
    // and the text stored (valid during the call only).
    using SaveListener = std::function<void(std::string_view section, int64_t revision, std::string_view text)>;
    void SetSaveListener(SaveListener listener) { saveListener_ = std::move(listener); }

    // Search and saving of sections sent by the interface.
    std::string SearchTracks(std::string_view text, int64_t limit);
    Status SaveSection(std::string_view name, std::string_view text);
    Status ApplyStatePut(const boost::json::object* body);

    // Preference merges and the built-in equaliser presets.
    Status SavePreferences(const boost::json::object* preferences);
    Status ApplyPreset(std::string_view name);

private:
    TMusicDB(std::string databasePath, std::string seedPath);
    Status OpenDatabase();
    Status EnsureDefaults();
    Status ImportSeed();
    void CopySeedArtwork();
    void Close();

    // Hands the stored text to `use` without copying it; "" when there is no row.
    Status ReadSection(std::string_view name, const std::function<void(std::string_view)>& use);
    // Opens the stored text of a section for reading in pieces; `present` is
    // false when there is no row. Large sections never need one big copy.
    Status OpenSectionReader(std::string_view name, sqlite::BlobReader& reader, bool& present);
    // Reads `count` bytes at `offset` of a text held elsewhere (a stored section, a file).
    using ReadAt = std::function<Status(size_t offset, char* buffer, size_t count)>;
    // AsStored passes the text whole; Trimmed first drops what a trim removes at both ends.
    enum class Trimming { AsStored, Trimmed };
    // Passes the text to `sink` in pieces until the end or until `sink` returns false.
    static Status StreamText(size_t size, const ReadAt& read, Trimming trimming,
                             const std::function<bool(std::string_view)>& sink);
    static Status StreamSection(sqlite::BlobReader& reader, Trimming trimming,
                                const std::function<bool(std::string_view)>& sink);
    // The stored section, trimmed and parsed as it streams in; nothing when
    // missing, unreadable or not JSON.
    // Writes the section (private members removed for track lists) as it streams in;
    // its default when it is missing or not JSON.
    Status AppendSectionValue(std::string_view name, sqlite::BlobReader& reader, bool present, std::string& out);
    Status StoreSectionAndRaiseRevision(std::string_view name, std::string_view text, int64_t& revision);
    std::optional<boost::json::value> ParseStoredSection(std::string_view name, boost::json::storage_ptr storage);
    // Passes the seed file, trimmed, to `sink` in pieces: false when the file is
    // missing, unreadable or empty after trimming, or when `sink` stopped it.
    bool StreamSeed(const std::function<bool(std::string_view)>& sink) const;

    std::string databasePath_;
    std::string seedPath_;
    sqlite::Database database_;
    sqlite::Statement selectSection_;
    sqlite::Statement storeSection_;
    sqlite::Statement findSectionRow_;
    sqlite::Statement raiseRevision_;
    sqlite::Statement selectRevision_;
    sqlite::Statement selectRevisions_;
    SaveListener saveListener_;
};
