// Times the full state read and the catalogue search of a running engine against
// the cost of parsing the catalogue once, the state read with gzip accepted against
// the same read without it, and checks the engine's peak memory: while it serves
// them, and during a first start that imports the catalogue from the seed file.
#include "bench/bench_timing.h"
#include "bench/catalogue_maker.h"
#include "bench/process_memory.h"
#include "lib/zlib/gzip.h"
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

constexpr int kRuns = 15;
constexpr const char* kSearchTarget = "/api/music/search?q=zebrafish&limit=100";
// 200 tracks match, but the engine caps the answer at 100.
constexpr const char* kSearchTotal = "\"total\":100";
constexpr double kStateGoal = 3.0;
constexpr double kSearchGoal = 2.5;
constexpr double kGzipStateGoal = 2.0;
constexpr double kMemoryGoalMiB = 64.0;
constexpr double kSeedStartGoalMiB = 32.0;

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
// measured once the engine listens (the import is done by then) and the
// collection index built from it; the search afterwards proves the catalogue arrived.
// The state read with gzip accepted, decoded as a browser would before using it,
// against the same read without it, over loopback.
bool ReportGzippedState(uint16_t port) {
    const auto plain = [&] { return HttpFetch(port, "GET", "/api/state"); };
    const auto gzipped = [&] { return HttpFetch(port, "GET", "/api/state", {}, {"Accept-Encoding: gzip"}); };
    const HttpReply identity = plain();
    const HttpReply compressed = gzipped();
    std::string decoded;
    if (compressed.Header("Content-Encoding") != "gzip" || !GzipDecompress(compressed.body, decoded).ok ||
        decoded != identity.body)
        throw std::runtime_error("the gzip state answer does not decode to the plain one");
    std::printf("GET /api/state bytes on the wire: %zu plain, %zu with gzip (%.1f%%)\n", identity.body.size(),
                compressed.body.size(), 100.0 * compressed.body.size() / identity.body.size());

    const PairedTimes onTheWire = TimePairs([&] { plain(); }, [&] { gzipped(); }, kRuns);
    const PairedTimes decodedToo = TimePairs([&] { plain(); },
                                             [&] {
                                                 std::string text;
                                                 GzipDecompress(gzipped().body, text);
                                             },
                                             kRuns);
    std::printf("GET /api/state without gzip: %.1f ms\n", onTheWire.baselineMs);
    // A browser decodes as the bytes arrive; decoding after the whole answer is the worse case.
    std::printf("GET /api/state with gzip and the client's decoding after it: %.1f ms = %.2fx without gzip (for reference)\n",
                decodedToo.workMs, decodedToo.ratio);
    return ReportRatio("GET /api/state with gzip, against without", onTheWire.workMs, onTheWire.ratio, kGzipStateGoal);
}

double FirstStartPeakMiB(const std::string& catalogue) {
    ProgramFolder folder;
    PrepareFolder(folder, catalogue);
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine(60000).empty())
        throw std::runtime_error("the engine did not start with the seed:\n" + engine.Output());
    // The collection index is built on its own thread after the start: its first answer waits for it.
    CheckedGet(engine.Port(), "/api/collection/albums?size=1", [](const std::string& body) {
        return body.find("\"total\":") != std::string::npos;
    })();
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
    if (engine.WaitForListeningLine(60000).empty()) {
        std::fprintf(stderr, "the engine did not start:\n%s\n", engine.Output().c_str());
        return 1;
    }
    const uint16_t port = engine.Port();

    const double state = TimeRequest(port, "/api/state", kRuns,
                                     [&](const std::string& body) { return body.size() >= catalogue.size(); });
    const double search = TimeRequest(port, kSearchTarget, kRuns, [](const std::string& body) {
        return body.find(kSearchTotal) != std::string::npos;
    });
    const bool gzipOk = ReportGzippedState(port);
    const double memory = PeakMiB(engine.Pid());

    bool ok = Report("GET /api/state", state, baseline, kStateGoal);
    ok = Report("GET /api/music/search", search, baseline, kSearchGoal) && ok && gzipOk;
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
