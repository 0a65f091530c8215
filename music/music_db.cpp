#include "music/music_db.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"

#include <boost/json/monotonic_resource.hpp>

#include <filesystem>
#include <unordered_map>

namespace json = boost::json;

const std::string_view TMusicDB::kDefaultSettingsJson =
    R"({"musicFolder":"","shuffle":false,"repeatMode":"off","playbackSpeed":1,"crossfadeSecs":0,)"
    R"("eqPreset":"flat","eqBands":[0,0,0,0,0,0,0,0,0,0],"bassBoost":0,"preamp":0,"theme":"system",)"
    R"("visualizerStyle":"bars","volume":0.85})";

namespace {

constexpr const char* kTuningPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-8000; PRAGMA mmap_size=33554432; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON;";
constexpr const char* kCreateTable = "CREATE TABLE IF NOT EXISTS app_sections (  k TEXT PRIMARY KEY,  v TEXT NOT NULL);";
constexpr const char* kClosingPragmas = "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA optimize;";
constexpr std::string_view kSelectSection = "SELECT v FROM app_sections WHERE k = :k LIMIT 1;";
constexpr std::string_view kStoreSection = "INSERT OR REPLACE INTO app_sections (k, v) VALUES (:k, :v);";

constexpr std::array<std::string_view, 5> kPrivateMembers = {"artist_email", "artist_phone", "uploader_account",
                                                             "email", "phone"};
constexpr std::string_view kTrackIconPrefix = "/api/track-icon/";

void StripObject(json::object& object) {
    for (const auto name : kPrivateMembers) object.stable_erase(json::string_view(name.data(), name.size()));
}

// Seed artwork by "id:<id>" and "url:<url>", keys lower-cased.
using ArtworkTable = std::unordered_map<std::string, std::string>;

ArtworkTable BuildArtworkTable(const json::array& seed) {
    ArtworkTable table;
    for (const auto& entry : seed) {
        if (!entry.is_object()) continue;
        const auto& track = entry.get_object();
        const std::string artwork = GetTrimmedString(track, "artwork");
        if (artwork.empty()) continue;
        const std::string id = GetTrimmedString(track, "id");
        if (!id.empty()) table["id:" + ToLowerAscii(id)] = artwork;
        const std::string url = ToLowerAscii(GetTrimmedString(track, "url"));
        if (!url.empty()) table["url:" + url] = artwork;
    }
    return table;
}

const std::string* FindArtwork(const ArtworkTable& table, const json::object& track) {
    auto found = table.find("id:" + ToLowerAscii(GetTrimmedString(track, "id")));
    if (found == table.end()) found = table.find("url:" + ToLowerAscii(GetTrimmedString(track, "url")));
    return found == table.end() ? nullptr : &found->second;
}

bool ShouldReplaceArtwork(const std::string& seedArtwork, const std::string& ownArtwork) {
    if (ownArtwork.empty()) return true;
    return StartsWith(seedArtwork, kTrackIconPrefix) && ownArtwork != seedArtwork;
}

}  // namespace

TMusicDB::TMusicDB(std::string databasePath, std::string seedPath)
    : databasePath_(std::move(databasePath)), seedPath_(std::move(seedPath)) {}

TMusicDB::~TMusicDB() { Close(); }

std::unique_ptr<TMusicDB> TMusicDB::Open(const std::string& databasePath, const std::string& seedPath,
                                         Status& status) {
    std::unique_ptr<TMusicDB> store(new TMusicDB(databasePath, seedPath));
    status = store->OpenDatabase();
    if (status.ok) status = store->EnsureDefaults();
    if (!status.ok) {
        status.message = "Could not open the music database " + databasePath + ": " + status.message;
        return nullptr;
    }
    return store;
}

Status TMusicDB::OpenDatabase() {
    const std::string folder = std::filesystem::path(databasePath_).parent_path().string();
    if (!folder.empty()) {
        if (Status made = EnsureFolder(folder); !made.ok) return made;
    }
    if (Status opened = database_.Open(databasePath_); !opened.ok) return opened;
    database_.Exec(kTuningPragmas);  // tuning only: a failure here shows up at the next step
    if (Status created = database_.Exec(kCreateTable); !created.ok) return created;
    if (Status prepared = selectSection_.Prepare(database_, kSelectSection); !prepared.ok) return prepared;
    return storeSection_.Prepare(database_, kStoreSection);
}

void TMusicDB::Close() {
    selectSection_.Finalize();
    storeSection_.Finalize();
    if (database_.IsOpen()) {
        database_.Exec(kClosingPragmas);
        database_.Close();
    }
}

Status TMusicDB::ReadSection(std::string_view name, const std::function<void(std::string_view)>& use) {
    selectSection_.Reset();
    if (Status bound = selectSection_.BindText(":k", name); !bound.ok) return bound;
    const auto step = selectSection_.Next();
    if (step == sqlite::Statement::Step::Error) {
        Status failed = Status::Failure(selectSection_.LastError());
        selectSection_.Reset();
        return failed;
    }
    use(step == sqlite::Statement::Step::Row ? selectSection_.ColumnText(0) : std::string_view());
    selectSection_.Reset();
    return Status::Success();
}

Status TMusicDB::GetSection(std::string_view name, std::string& text) {
    return ReadSection(name, [&](std::string_view stored) { text.assign(stored); });
}

std::string TMusicDB::SectionOrEmpty(std::string_view name) {
    std::string text;
    if (!GetSection(name, text).ok) return {};
    return text;
}

Status TMusicDB::PutSection(std::string_view name, std::string_view text) {
    storeSection_.Reset();
    Status status = storeSection_.BindText(":k", name);
    if (status.ok) status = storeSection_.BindText(":v", text);
    if (status.ok && storeSection_.Next() != sqlite::Statement::Step::Done)
        status = Status::Failure(storeSection_.LastError());
    storeSection_.Reset();
    return status;
}

bool TMusicDB::HasSection(std::string_view name) {
    bool present = false;
    ReadSection(name, [&](std::string_view stored) {
        const std::string_view trimmed = TrimView(stored);
        present = !trimmed.empty() && trimmed != "[]" && trimmed != "{}";
    });
    return present;
}

std::string TMusicDB::DefaultSectionJson(std::string_view name) {
    if (name == "settings") return std::string(kDefaultSettingsJson);
    if (name == "lyrics") return "{}";
    return "[]";
}

bool TMusicDB::IsKnownSection(std::string_view name) {
    for (const auto known : kSectionNames)
        if (name == known) return true;
    return false;
}

void TMusicDB::StripPrivateFields(json::value& value) {
    if (value.is_array()) {
        for (auto& element : value.get_array()) StripPrivateFields(element);
    } else if (value.is_object()) {
        StripObject(value.get_object());
    }
}

std::string TMusicDB::ReadSeedText() const {
    if (seedPath_.empty()) return {};
    return Trim(ReadWholeFile(seedPath_).value_or(std::string()));
}

Status TMusicDB::EnsureDefaults() {
    std::string settings;
    if (Status read = GetSection("settings", settings); !read.ok) return read;
    if (TrimView(settings).empty()) {
        if (Status stored = PutSection("settings", kDefaultSettingsJson); !stored.ok) return stored;
    }
    if (!HasSection("catalog")) {
        if (Status imported = ImportSeed(); !imported.ok) return imported;
    }
    for (const std::string_view name : {"library", "playlists", "recent", "lyrics"}) {
        std::string text;
        if (Status read = GetSection(name, text); !read.ok) return read;
        if (!TrimView(text).empty()) continue;
        if (Status stored = PutSection(name, DefaultSectionJson(name)); !stored.ok) return stored;
    }
    CopySeedArtwork();
    return Status::Success();
}

Status TMusicDB::ImportSeed() {
    const std::string seed = ReadSeedText();
    auto parsed = seed.empty() ? std::nullopt : ParseJson(seed);
    if (!parsed || !parsed->is_array()) return PutSection("catalog", "[]");
    StripPrivateFields(*parsed);
    return PutSection("catalog", JsonText(*parsed));
}

void TMusicDB::CopySeedArtwork() {
    const std::string seedText = ReadSeedText();
    const std::string catalogText = Trim(SectionOrEmpty("catalog"));
    if (seedText.empty() || catalogText.empty()) return;
    auto seed = ParseJson(seedText);
    auto catalog = ParseJson(catalogText);
    if (!seed || !catalog || !seed->is_array() || !catalog->is_array()) return;

    const ArtworkTable table = BuildArtworkTable(seed->get_array());
    if (table.empty()) return;
    bool changed = false;
    for (auto& entry : catalog->get_array()) {
        if (!entry.is_object()) continue;
        auto& track = entry.get_object();
        const std::string* artwork = FindArtwork(table, track);
        if (!artwork || !ShouldReplaceArtwork(*artwork, GetTrimmedString(track, "artwork"))) continue;
        track["artwork"] = *artwork;
        changed = true;
    }
    if (changed) PutSection("catalog", JsonText(*catalog));
}

Status TMusicDB::GetStateJson(std::string& out) {
    out.clear();
    out += "{\"ok\":true";
    for (const auto name : kSectionNames) {
        json::monotonic_resource arena;
        std::optional<json::value> value;
        Status read = ReadSection(name, [&](std::string_view stored) {
            if (!TrimView(stored).empty()) value = ParseJson(stored, &arena);
        });
        if (!read.ok) return read;
        if (!value) value = ParseJson(DefaultSectionJson(name), &arena);
        if (name == "catalog" || name == "library") StripPrivateFields(*value);
        out += ",\"";
        out += name;
        out += "\":";
        AppendJson(out, *value);
    }
    out.push_back('}');
    return Status::Success();
}
