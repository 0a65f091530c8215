// The collection index against the cost of parsing the 20,000-track catalogue
// once, with 2,000 scanned tagged files beside it: building the index at start
// (kept from the last run, and the first build), a catalogue save, the reads
// the Albums and Artists screens make, and the engine's peak memory after
// start and 18 reads of the whole state.
#include "bench/bench_timing.h"
#include "bench/catalogue_maker.h"
#include "bench/process_memory.h"
#include "collection/collection_index.h"
#include "lib/json/json_reader.h"
#include "music/music_db.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"
#include "tests/support/tagged_files.h"

#include <boost/json/parse.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kLocalFiles = 2000;
// The 200 albums are dealt out in turn, which makes 67, 67 and 66 per folder, so the fullest hold
// 670 files. Two folders would hold 1,000 each and pass the limit.
constexpr int kScanFolders = 3;  // a scan lists at most 800 files
// An odd number of runs has a true middle value: with 15 sorted times the median is at index 7.
constexpr int kRuns = 15;
constexpr int kBuildRuns = 5;
constexpr int kStateReads = 18;
constexpr double kStartGoal = 1.0;
constexpr double kSaveGoal = 1.0;
// The time goals are multiples of the parse baseline, so with a 50 ms parse a read may take 5 ms.
constexpr double kReadGoal = 0.1;
constexpr double kMemoryGoalMiB = 32.0;

// Nothing is escaped, so the text must hold no quote, backslash or control character.
std::string JsonQuoted(const std::string& text) { return "\"" + text + "\""; }

// 2,000 tagged MP3 files: 200 albums of 10 tracks by 50 artists, in three folders.
void BuildTaggedTree(const std::string& root) {
    const std::string mp3 = tagged::MpegFrames(20);
    for (int i = 0; i < kLocalFiles; ++i) {
        // File 1234 belongs to album 123, which lies in Part0 and is by Local Artist 23, and it is
        // track 5 there.
        const int album = i / 10;
        const std::string folder = root + "Part" + std::to_string(album % kScanFolders) + "/Album " + std::to_string(album);
        // The folder is made at the first track of each album, so the files must be created in
        // ascending order.
        if (i % 10 == 0) std::filesystem::create_directories(folder);
        const tagged::Fields fields{"Local track " + std::to_string(i), "Local Artist " + std::to_string(album % 50),
                                    "Local Album " + std::to_string(album), false, static_cast<unsigned>(i % 10 + 1)};
        const std::string path = folder + "/track" + std::to_string(i) + ".mp3";
        // The temporary stream closes at the end of this statement, so the audio is completely
        // written before TagMp3 opens the file.
        std::ofstream(path, std::ios::binary) << mp3;
        tagged::TagMp3(path, fields, 4, TagLib::String::UTF8);
    }
}

void PrepareFolder(const ProgramFolder& folder, const std::string& catalogue) {
    folder.InstallEngine();
    folder.Write("ui/index.html", "<!doctype html><title>Orvane Music</title>");
    folder.Write("ui/music_seed.json", "[]");
    Status status;
    // The catalogue is stored through TMusicDB before any index or engine opens this database, so
    // that later steps can start with no index built.
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), status);
    if (!store) throw std::runtime_error("cannot open the database: " + status.message);
    if (Status stored = store->PutSection("catalog", catalogue); !stored.ok)
        throw std::runtime_error("cannot store the catalogue: " + stored.message);
}

std::unique_ptr<EngineProcess> StartEngine(const ProgramFolder& folder) {
    auto engine = std::make_unique<EngineProcess>(folder, "--headless");
    if (engine->WaitForListeningLine(120000).empty())
        throw std::runtime_error("the engine did not start:\n" + engine->Output());
    return engine;
}

void ScanFolders(const ProgramFolder& folder, uint16_t port) {
    for (int part = 0; part < kScanFolders; ++part) {
        const std::string body = "{\"folder\":" + JsonQuoted(folder.Path("Music/Part" + std::to_string(part))) + "}";
        const HttpReply reply = HttpFetch(port, "POST", "/api/media/scan-folder", body);
        // The scan must report success in its body as well as in its status. The text is matched
        // as compact JSON, without a space after the colon.
        if (reply.status != 200 || reply.body.find("\"ok\":true") == std::string::npos)
            throw std::runtime_error("the scan failed: " + reply.body.substr(0, 200));
    }
}

// Opening the index over a database, as the engine does at start: how long
// the start waits, and when the catch-up that Open leaves running is done.
struct OpenTimes {
    // Both times count from the same moment, so caughtUp includes start and is never the smaller
    // one.
    double start = 0;
    double caughtUp = 0;
};

OpenTimes OpenMilliseconds(const std::string& database, const std::string& mediaDir) {
    collection::CollectionIndex index(database, mediaDir);
    OpenTimes times;
    const double caughtUp = Milliseconds([&] {
        times.start = Milliseconds([&] {
            if (Status opened = index.Open(); !opened.ok) throw std::runtime_error(opened.message);
        });
        // This empty read does no work of its own. It returns only when the catch-up is done, and
        // so marks the end of the outer time.
        index.Read([](sqlite::Database&) { return Status::Success(); });
    });
    times.caughtUp = caughtUp;
    return times;
}

// The vector is taken by value, so sorting leaves the caller's order alone. It must not be empty,
// and an even count gives the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The first build: a database holding the catalogue but no index yet, copied afresh for each run.
OpenTimes FirstBuildMilliseconds(const ProgramFolder& folder) {
    std::vector<double> starts, builds;
    for (int run = 0; run < kBuildRuns; ++run) {
        // Each run gets a fresh file, because opening the index over a copy builds the index in it
        // and a second opening would find it kept.
        const std::string copy = folder.Path("first" + std::to_string(run) + ".sqlite3");
        std::filesystem::copy_file(folder.Path("data/orvane_music.sqlite3"), copy);
        const OpenTimes times = OpenMilliseconds(copy, folder.Path("data/media/"));
        starts.push_back(times.start);
        builds.push_back(times.caughtUp);
        std::filesystem::remove(copy);
    }
    return {Median(starts), Median(builds)};
}

// A save that changes one track's title: the catalogue is stored, then the
// index told by the store, as the engine wires them; the telling is timed.
double SaveUpdateMilliseconds(const ProgramFolder& folder, const std::string& catalogue) {
    Status status;
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), status);
    if (!store) throw std::runtime_error("cannot open the database: " + status.message);
    collection::CollectionIndex index(folder.Path("data/orvane_music.sqlite3"), folder.Path("data/media/"));
    if (Status opened = index.Open(); !opened.ok) throw std::runtime_error(opened.message);
    double told = 0;
    // The listener holds references to told and index, which are local here, so it is taken off
    // the store before this function returns normally.
    store->SetSaveListener([&](std::string_view section, int64_t revision, std::string_view text) {
        told = Milliseconds([&] { index.SectionSaved(section, revision, text); });
    });
    std::vector<double> times;
    // The searched text is 9 characters long, so title points at the first letter of the first
    // track's title.
    const size_t title = catalogue.find("\"title\":\"") + 9;
    // The loop makes 16 saves: run 0 is a warm-up, and the 15 after it are timed.
    for (int run = 0; run <= kRuns; ++run) {
        // Each run starts again from the original text, so the prefixes do not pile up, yet each
        // save differs from the one before.
        std::string changed = catalogue;
        changed.insert(title, "Run " + std::to_string(run) + " ");
        if (Status stored = store->PutSection("catalog", changed); !stored.ok) throw std::runtime_error(stored.message);
        // told is read straight after PutSection, which relies on the listener having run before
        // that call returned.
        if (run > 0) times.push_back(told);
    }
    std::string check;
    index.Read([&](sqlite::Database& db) {
        sqlite::Statement query;
        query.Prepare(db, "SELECT title FROM collection_tracks WHERE track_key = 'trk-000001'");
        if (query.Next() == sqlite::Statement::Step::Row) check = query.ColumnText(0);
        return Status::Success();
    });
    // rfind with position 0 tests only the start of the title, which must be "Run 15 " after the
    // last save. This proves that the timed calls really updated the index.
    if (check.rfind("Run " + std::to_string(kRuns) + " ", 0) != 0) throw std::runtime_error("the save did not reach the index");
    // The original catalogue goes back while the listener is still set, so the index is told of it
    // too and the engine started later finds the unchanged titles.
    store->PutSection("catalog", catalogue);
    store->SetSaveListener(nullptr);
    return Median(times);
}

std::string FirstAlbumId(uint16_t port, const std::string& target) {
    const HttpReply reply = HttpFetch(port, "GET", target);
    const auto answer = ParseJsonObject(reply.body);
    // An answer that is not JSON and one without items both end as a null pointer here, and so
    // share the error below.
    const boost::json::array* items = answer ? GetArray(*answer, "items") : nullptr;
    if (!items || items->empty()) throw std::runtime_error("no albums in " + reply.body.substr(0, 200));
    return GetString(items->at(0).as_object(), "id");
}

// The engine's peak memory once its index has caught up (the first answer
// waits for it) and the whole state has been read 18 times.
double StateReadsPeakMiB(EngineProcess& engine, const std::string& catalogue) {
    // CheckedGet only builds the request; the empty parentheses after it send it.
    CheckedGet(engine.Port(), "/api/collection/albums?size=1", [](const std::string& body) {
        return body.find("\"total\":") != std::string::npos;
    })();
    // A state at least as long as the catalogue is a cheap sign that the tracks were really sent.
    for (int read = 0; read < kStateReads; ++read)
        CheckedGet(engine.Port(), "/api/state", [&](const std::string& body) { return body.size() >= catalogue.size(); })();
    // The peak is not reset beforehand, so it covers the start as well and is an absolute figure,
    // not growth.
    return PeakMiB(engine.Pid());
}

bool Has(const std::string& body, const char* piece) { return body.find(piece) != std::string::npos; }

int Run() {
    const std::string catalogue = CatalogueJson();
    std::printf("catalogue: %d tracks, %.2f MB; %d scanned tagged files\n", kTrackCount, catalogue.size() / 1e6,
                kLocalFiles);
    // The parsed value is thrown away at once, so the baseline includes freeing it.
    const double baseline = MedianMilliseconds([&] { boost::json::parse(catalogue); }, kRuns);
    std::printf("parse baseline: %.1f ms\n", baseline);

    ProgramFolder folder;
    PrepareFolder(folder, catalogue);
    BuildTaggedTree(folder.Path("Music/"));
    // This has to come before the first engine start, which would build the index in the database
    // that the copies are taken from.
    const OpenTimes firstBuild = FirstBuildMilliseconds(folder);
    double firstStartMemory = 0;  // the engine's first start over this database builds the index
    {
        auto engine = StartEngine(folder);
        // The memory is read before the folders are scanned, so the scan has no part in the first
        // start's peak.
        firstStartMemory = StateReadsPeakMiB(*engine, catalogue);
        ScanFolders(folder, engine->Port());
        engine->Stop(SIGTERM);
    }
    std::vector<double> starts, caughtUp;
    for (int run = 0; run < kRuns; ++run) {
        // The engine above has stopped, and its index now covers the catalogue and the scanned
        // files, so these openings find it kept.
        const OpenTimes times = OpenMilliseconds(folder.Path("data/orvane_music.sqlite3"), folder.Path("data/media/"));
        starts.push_back(times.start);
        caughtUp.push_back(times.caughtUp);
    }
    const double start = Median(starts);
    const double kept = Median(caughtUp);
    const double save = SaveUpdateMilliseconds(folder, catalogue);

    auto engine = StartEngine(folder);
    const uint16_t port = engine->Port();
    // The peak is taken before the page requests below, which could otherwise raise it.
    const double memory = StateReadsPeakMiB(*engine, catalogue);

    const std::string total = HttpFetch(port, "GET", "/api/collection/albums?size=1").body;
    // The album comes from the middle of the list sorted by artist; an index with 2,500 albums or
    // fewer would give no items and end the bench.
    const std::string albumId = FirstAlbumId(port, "/api/collection/albums?size=1&offset=2500&sort=artist");
    // The check on the offset makes sure that the answer is for the page asked for, deep in the
    // list.
    const double albums = TimeRequest(port, "/api/collection/albums?offset=5000&size=50&sort=name", kRuns,
                                      [](const std::string& body) { return Has(body, "\"offset\":5000"); });
    const double randomAlbums = TimeRequest(port, "/api/collection/albums?offset=5000&size=50&sort=random&seed=9", kRuns,
                                            [](const std::string& body) { return Has(body, "\"offset\":5000"); });
    const double album = TimeRequest(port, "/api/collection/albums/" + albumId, kRuns,
                                     [](const std::string& body) { return Has(body, "\"tracks\":[{"); });
    const double artists = TimeRequest(port, "/api/collection/artists?size=50", kRuns,
                                       [](const std::string& body) { return Has(body, "\"items\":[{"); });
    // Only the part of the answer before its offset is printed; if there is none, find gives npos
    // and the whole body appears.
    std::printf("albums in the index: %s\n", total.substr(0, total.find(",\"offset\"")).c_str());

    bool ok = Report("start with the index kept", start, baseline, kStartGoal);
    // Report is called before ok is looked at, so a missed goal does not hide the figures after
    // it.
    ok = Report("start with the index kept, caught up", kept, baseline, kStartGoal) && ok;
    ok = Report("start with no index yet (a first build follows)", firstBuild.start, baseline, kStartGoal) && ok;
    std::printf("first build, on its own thread while the engine answers: %.1f ms = %.2fx baseline (no goal)\n",
                firstBuild.caughtUp, firstBuild.caughtUp / baseline);
    ok = Report("catalogue save (one track changed) reaches the index", save, baseline, kSaveGoal) && ok;
    ok = Report("GET a page of 50 albums by name", albums, baseline, kReadGoal) && ok;
    ok = Report("GET a page of 50 albums at random", randomAlbums, baseline, kReadGoal) && ok;
    ok = Report("GET an album page", album, baseline, kReadGoal) && ok;
    ok = Report("GET the artist list", artists, baseline, kReadGoal) && ok;
    // Both starts must stay within the goal, though each is printed with its own verdict below.
    const bool memoryOk = memory <= kMemoryGoalMiB && firstStartMemory <= kMemoryGoalMiB;
    std::printf("engine peak memory after start and %d state reads: %.1f MiB (goal <= %.0f MiB) %s\n", kStateReads,
                memory, kMemoryGoalMiB, memory <= kMemoryGoalMiB ? "ok" : "MISSED");
    std::printf("the same at the first start, which builds the index: %.1f MiB (goal <= %.0f MiB) %s\n",
                firstStartMemory, kMemoryGoalMiB, firstStartMemory <= kMemoryGoalMiB ? "ok" : "MISSED");
    engine->Stop(SIGTERM);
    return ok && memoryOk ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("collection bench", Run); }
