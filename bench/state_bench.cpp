// Times the full state read and the catalogue search of a running engine against
// the cost of parsing the catalogue once, and checks the engine's peak memory:
// while it serves them, and during a first start that imports the catalogue
// from the seed file.
#include "bench/bench_timing.h"
#include "bench/process_memory.h"
#include "music/music_db.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <boost/json/parse.hpp>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kTrackCount = 20000;
constexpr int kRuns = 15;
constexpr const char* kRareWord = "zebrafish";
constexpr const char* kSearchTarget = "/api/music/search?q=zebrafish&limit=100";
// 200 tracks match, but the engine caps the answer at 100.
constexpr const char* kSearchTotal = "\"total\":100";
constexpr double kStateGoal = 3.0;
constexpr double kSearchGoal = 2.5;
constexpr double kMemoryGoalMiB = 64.0;
constexpr double kSeedStartGoalMiB = 32.0;

template <size_t N>
const char* Pick(std::mt19937& random, const std::array<const char*, N>& words) {
    return words[random() % N];
}

void AddMember(std::string& out, const char* key, const std::string& value) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    out += value;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// About 280 bytes of compact JSON, plain ASCII with nothing to escape.
std::string TrackJson(int index, std::mt19937& random) {
    static const std::array<const char*, 12> kAdjectives = {
        "Midnight", "Golden", "Silent", "Electric", "Hollow", "Crimson",
        "Velvet", "Distant", "Broken", "Summer", "Paper", "Northern"};
    static const std::array<const char*, 12> kNouns = {
        "River", "Lights", "Harbour", "Garden", "Signal", "Mirror",
        "Horizon", "Echoes", "Station", "Lanterns", "Orchard", "Tides"};
    static const std::array<const char*, 8> kGenres = {
        "Ambient", "Jazz", "Rock", "Folk", "Electronic", "Classical", "Soul", "Hip Hop"};
    static const std::array<const char*, 3> kCategories = {"Album", "Single", "Live"};

    char id[16];
    std::snprintf(id, sizeof id, "trk-%06d", index + 1);
    const std::string genre = Pick(random, kGenres);
    std::string title = std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns);
    std::string album = std::string(Pick(random, kNouns)) + " of " + Pick(random, kAdjectives);
    // Exactly one track in a hundred carries the rare word, alternately in the title and the album.
    if (index % 100 == 37) (index % 200 == 37 ? title : album) += std::string(" ") + kRareWord;

    std::string out = "{";
    AddMember(out, "id", Quoted(id));
    AddMember(out, "title", Quoted(title));
    AddMember(out, "artist", Quoted(std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns)));
    AddMember(out, "album", Quoted(album));
    AddMember(out, "genre", Quoted(genre));
    AddMember(out, "folder", Quoted("Music/" + genre));
    AddMember(out, "category", Quoted(Pick(random, kCategories)));
    AddMember(out, "url", Quoted("https://media.example.org/audio/" + std::string(id) + ".mp3"));
    const bool webArtwork = random() % 8 == 0;
    AddMember(out, "artwork", Quoted(webArtwork ? "https://media.example.org/art/" + std::string(id) + ".jpg"
                                                : "/api/track-icon/vinyl"));
    // A non-zero tenth keeps the number's text unchanged when the engine writes it back.
    AddMember(out, "duration", std::to_string(90 + random() % 400) + "." + std::to_string(1 + random() % 9));
    AddMember(out, "year", std::to_string(1960 + random() % 65));
    out.push_back('}');
    return out;
}

std::string CatalogueJson() {
    std::mt19937 random(20240611);
    std::string text = "[";
    for (int index = 0; index < kTrackCount; ++index) {
        if (index > 0) text.push_back(',');
        text += TrackJson(index, random);
    }
    text.push_back(']');
    return text;
}

void PrepareFolder(const ProgramFolder& folder, const std::string& seed) {
    folder.InstallEngine();
    folder.Write("ui/index.html", "<!doctype html><title>Orvane Music</title>");
    folder.Write("ui/music_seed.json", seed);
}

void StoreCatalogue(const ProgramFolder& folder, const std::string& catalogue) {
    PrepareFolder(folder, "[]");
    Status status;
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), status);
    if (!store) throw std::runtime_error("cannot open the database: " + status.message);
    if (Status stored = store->PutSection("catalog", catalogue); !stored.ok)
        throw std::runtime_error("cannot store the catalogue: " + stored.message);
}

// Peak memory of a first start that imports the catalogue from the seed file,
// measured once the engine listens (the import is done by then); the search
// afterwards proves the catalogue arrived.
double FirstStartPeakMiB(const std::string& catalogue) {
    ProgramFolder folder;
    PrepareFolder(folder, catalogue);
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine(60000).empty())
        throw std::runtime_error("the engine did not start with the seed:\n" + engine.Output());
    const double memory = PeakMiB(engine.Pid());
    CheckedGet(engine.Port(), kSearchTarget, [](const std::string& body) {
        return body.find(kSearchTotal) != std::string::npos;
    })();
    engine.Stop(SIGTERM);
    return memory;
}

int Run() {
    const std::string catalogue = CatalogueJson();
    std::printf("catalogue: %d tracks, %.2f MB\n", kTrackCount, catalogue.size() / 1e6);
    const double seedStart = FirstStartPeakMiB(catalogue);
    const double baseline = MedianMilliseconds([&] { boost::json::parse(catalogue); }, kRuns);
    std::printf("parse baseline: %.1f ms\n", baseline);

    ProgramFolder folder;
    StoreCatalogue(folder, catalogue);
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine().empty()) {
        std::fprintf(stderr, "the engine did not start:\n%s\n", engine.Output().c_str());
        return 1;
    }
    const uint16_t port = engine.Port();

    const double state = TimeRequest(port, "/api/state", kRuns,
                                     [&](const std::string& body) { return body.size() >= catalogue.size(); });
    const double search = TimeRequest(port, kSearchTarget, kRuns, [](const std::string& body) {
        return body.find(kSearchTotal) != std::string::npos;
    });
    const double memory = PeakMiB(engine.Pid());

    bool ok = Report("GET /api/state", state, baseline, kStateGoal);
    ok = Report("GET /api/music/search", search, baseline, kSearchGoal) && ok;
    const bool memoryOk = memory <= kMemoryGoalMiB;
    std::printf("engine peak memory: %.1f MiB (goal <= %.0f MiB) %s\n", memory, kMemoryGoalMiB,
                memoryOk ? "ok" : "MISSED");
    const bool seedStartOk = seedStart <= kSeedStartGoalMiB;
    std::printf("first start importing the seed: peak memory %.1f MiB (goal <= %.0f MiB) %s\n", seedStart,
                kSeedStartGoalMiB, seedStartOk ? "ok" : "MISSED");
    engine.Stop(SIGTERM);
    return ok && memoryOk && seedStartOk ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("state bench", Run); }
