#include "music/music_db.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_stream_rewriter.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/stream_parser.hpp>

#include <algorithm>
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
constexpr std::string_view kFindSectionRow = "SELECT rowid FROM app_sections WHERE k = :k LIMIT 1;";
constexpr size_t kStreamChunkBytes = 64 * 1024;

constexpr std::string_view kTrackIconPrefix = "/api/track-icon/";

void StripObject(json::object& object) {
    for (const auto name : TMusicDB::kPrivateTrackMembers) object.stable_erase(json::string_view(name.data(), name.size()));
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
    if (Status prepared = findSectionRow_.Prepare(database_, kFindSectionRow); !prepared.ok) return prepared;
    return storeSection_.Prepare(database_, kStoreSection);
}

void TMusicDB::Close() {
    selectSection_.Finalize();
    storeSection_.Finalize();
    findSectionRow_.Finalize();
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

Status TMusicDB::OpenSectionReader(std::string_view name, sqlite::BlobReader& reader, bool& present) {
    present = false;
    findSectionRow_.Reset();
    if (Status bound = findSectionRow_.BindText(":k", name); !bound.ok) return bound;
    const auto step = findSectionRow_.Next();
    Status status;
    if (step == sqlite::Statement::Step::Error) {
        status = Status::Failure(findSectionRow_.LastError());
    } else if (step == sqlite::Statement::Step::Row) {
        const int64_t rowid = findSectionRow_.ColumnInt64(0);
        findSectionRow_.Reset();
        status = reader.Open(database_, "app_sections", "v", rowid);
        present = status.ok;
    }
    findSectionRow_.Reset();
    return status;
}

Status TMusicDB::StreamSection(sqlite::BlobReader& reader, const std::function<bool(std::string_view)>& sink) {
    std::string chunk(std::min(kStreamChunkBytes, reader.Size()), '\0');
    for (size_t offset = 0; offset < reader.Size(); offset += chunk.size()) {
        const size_t count = std::min(chunk.size(), reader.Size() - offset);
        if (Status read = reader.Read(offset, chunk.data(), count); !read.ok) return read;
        if (!sink(std::string_view(chunk.data(), count))) break;
    }
    return Status::Success();
}

std::optional<json::value> TMusicDB::ParseStoredSection(std::string_view name, json::storage_ptr storage) {
    sqlite::BlobReader reader;
    bool present = false;
    if (!OpenSectionReader(name, reader, present).ok || !present) return std::nullopt;
    json::stream_parser parser({}, EngineParseOptions());
    parser.reset(std::move(storage));
    boost::system::error_code ec;
    const Status read = StreamSection(reader, [&](std::string_view chunk) {
        parser.write(chunk.data(), chunk.size(), ec);
        return !ec;
    });
    if (!read.ok || ec) return std::nullopt;
    parser.finish(ec);
    if (ec) return std::nullopt;
    return parser.release();
}

Status TMusicDB::GetSection(std::string_view name, std::string& text) {
    return ReadSection(name, [&](std::string_view stored) { text.assign(stored); });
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
    if (seedText.empty()) return;
    auto seed = ParseJson(seedText);
    if (!seed || !seed->is_array()) return;
    const ArtworkTable table = BuildArtworkTable(seed->get_array());
    if (table.empty()) return;

    json::monotonic_resource arena;
    auto catalog = ParseStoredSection("catalog", &arena);
    if (!catalog || !catalog->is_array()) return;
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
    // Every section is checked and rewritten as it streams out of the database,
    // so the answer is built without a document tree or a copy of each section.
    std::array<sqlite::BlobReader, kSectionNames.size()> readers;
    std::array<bool, kSectionNames.size()> present{};
    size_t total = 64;
    for (size_t i = 0; i < kSectionNames.size(); ++i) {
        if (Status opened = OpenSectionReader(kSectionNames[i], readers[i], present[i]); !opened.ok) return opened;
        total += (present[i] ? readers[i].Size() : 0) + kSectionNames[i].size() + 4;
    }
    out.clear();
    out.reserve(total + total / 16);
    out += "{\"ok\":true";
    for (size_t i = 0; i < kSectionNames.size(); ++i) {
        const std::string_view name = kSectionNames[i];
        out += ",\"";
        out += name;
        out += "\":";
        const bool isTrackList = name == "catalog" || name == "library";
        const auto dropped = isTrackList ? std::vector<std::string>(kPrivateTrackMembers.begin(), kPrivateTrackMembers.end())
                                         : std::vector<std::string>();
        bool valid = false;
        if (present[i]) {
            JsonStreamRewriter rewriter(out, dropped);
            Status read = StreamSection(readers[i], [&](std::string_view chunk) { return rewriter.Write(chunk); });
            if (!read.ok) return read;
            valid = rewriter.Finish();
        }
        if (!valid) RewriteJson(DefaultSectionJson(name), out, dropped);
    }
    out.push_back('}');
    return Status::Success();
}
