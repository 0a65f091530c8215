#include "media/local_track_store.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <boost/json/object.hpp>

#include <charconv>

namespace media {

namespace {

constexpr char kSchema[] =
    "PRAGMA busy_timeout=5000;"
    "CREATE TABLE IF NOT EXISTS local_tracks ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " path TEXT NOT NULL UNIQUE,"
    " size INTEGER NOT NULL,"
    " modified INTEGER NOT NULL,"
    " tags TEXT NOT NULL);";

constexpr std::string_view kIdPrefix = "loc_";

std::string TagsJson(const TrackTags& tags) {
    boost::json::object object;
    object["title"] = tags.title;
    object["artist"] = tags.artist;
    object["album"] = tags.album;
    object["genre"] = tags.genre;
    object["trackNumber"] = tags.trackNumber;
    object["year"] = tags.year;
    object["durationSeconds"] = tags.durationSeconds;
    object["hasArtwork"] = tags.hasArtwork;
    return JsonText(object);
}

TrackTags TagsFromJson(std::string_view text) {
    TrackTags tags;
    const std::optional<boost::json::object> object = ParseJsonObject(text);
    if (!object) return tags;
    const auto text_of = [&](const char* name) {
        const boost::json::value* value = object->if_contains(name);
        return value && value->is_string() ? std::string(value->get_string()) : std::string();
    };
    const auto number_of = [&](const char* name) {
        const boost::json::value* value = object->if_contains(name);
        return value && value->is_number() ? value->to_number<double>() : 0.0;
    };
    tags.title = text_of("title");
    tags.artist = text_of("artist");
    tags.album = text_of("album");
    tags.genre = text_of("genre");
    tags.trackNumber = static_cast<int>(number_of("trackNumber"));
    tags.year = static_cast<int>(number_of("year"));
    tags.durationSeconds = number_of("durationSeconds");
    const boost::json::value* art = object->if_contains("hasArtwork");
    tags.hasArtwork = art && art->is_bool() && art->get_bool();
    return tags;
}

std::optional<int64_t> IdNumber(std::string_view id) {
    if (id.size() <= kIdPrefix.size() || ToLowerAscii(id.substr(0, kIdPrefix.size())) != kIdPrefix) return std::nullopt;
    const std::string_view digits = id.substr(kIdPrefix.size());
    int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number <= 0) return std::nullopt;
    return number;
}

}  // namespace

std::string LocalTrackId(int64_t number) { return std::string(kIdPrefix) + std::to_string(number); }

LocalTrackStore::LocalTrackStore(const std::string& databasePath) {
    if (!OpenTable(databasePath)) OpenTable(":memory:");
}

bool LocalTrackStore::OpenTable(const std::string& databasePath) {
    database_.Close();
    return database_.Open(databasePath).ok && database_.Exec(kSchema).ok &&
           lookup_.Prepare(database_, "SELECT id, size, modified, tags FROM local_tracks WHERE path = :path").ok &&
           remember_
               .Prepare(database_,
                        "INSERT INTO local_tracks (path, size, modified, tags) VALUES (:path, :size, :modified, :tags) "
                        "ON CONFLICT(path) DO UPDATE SET size = excluded.size, modified = excluded.modified, "
                        "tags = excluded.tags RETURNING id")
               .ok &&
           pathFor_.Prepare(database_, "SELECT path FROM local_tracks WHERE id = :id").ok;
}

std::optional<LocalTrackStore::Known> LocalTrackStore::Lookup(const std::string& path) {
    if (!lookup_.IsPrepared()) return std::nullopt;
    lookup_.Reset();
    if (!lookup_.BindText(":path", path).ok || lookup_.Next() != sqlite::Statement::Step::Row) return std::nullopt;
    Known known;
    known.id = lookup_.ColumnInt64(0);
    known.stamp = {static_cast<uint64_t>(lookup_.ColumnInt64(1)), lookup_.ColumnInt64(2)};
    known.tags = TagsFromJson(lookup_.ColumnText(3));
    lookup_.Reset();
    return known;
}

int64_t LocalTrackStore::Remember(const std::string& path, const FileStamp& stamp, const TrackTags& tags) {
    if (!remember_.IsPrepared()) return 0;
    remember_.Reset();
    const bool bound = remember_.BindText(":path", path).ok &&
                       remember_.BindInt64(":size", static_cast<int64_t>(stamp.size)).ok &&
                       remember_.BindInt64(":modified", stamp.modifiedNanoseconds).ok &&
                       remember_.BindText(":tags", TagsJson(tags)).ok;
    int64_t id = 0;
    if (bound && remember_.Next() == sqlite::Statement::Step::Row) id = remember_.ColumnInt64(0);
    remember_.Reset();
    return id;
}

std::optional<std::string> LocalTrackStore::PathFor(std::string_view id) {
    const std::optional<int64_t> number = IdNumber(TrimView(id));
    if (!number || !pathFor_.IsPrepared()) return std::nullopt;
    pathFor_.Reset();
    std::optional<std::string> path;
    if (pathFor_.BindInt64(":id", *number).ok && pathFor_.Next() == sqlite::Statement::Step::Row)
        path = std::string(pathFor_.ColumnText(0));
    pathFor_.Reset();
    return path;
}

void LocalTrackStore::BeginReads() { database_.Exec("BEGIN DEFERRED"); }

void LocalTrackStore::EndReads() { database_.Exec("COMMIT"); }

void LocalTrackStore::BeginWrites() { database_.Exec("BEGIN IMMEDIATE"); }

void LocalTrackStore::EndWrites() {
    if (!database_.Exec("COMMIT").ok) database_.Exec("ROLLBACK");
}

}  // namespace media
