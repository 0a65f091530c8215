// The phone apps' protocol against baselines measured in the same run:
// stream (whole, and as 2 MiB ranges) against nginx serving the same file,
// and search3, getAlbumList2 and getAlbum over the 20,000-track catalogue
// against the cost of parsing that catalogue once, with the collection
// index's read goal plus a fifth for writing the protocol's answer. The
// collection's own routes answering the same reads are shown beside them.
#include "bench/bench_timing.h"
#include "bench/catalogue_maker.h"
#include "bench/file_serving.h"
#include "bench/process_idle.h"
#include "lib/json/json_reader.h"
#include "music/music_db.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <boost/json/parse.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace {

using bench::DrainRanges;
using bench::DrainWhole;
using bench::Nginx;

constexpr uint64_t kFileBytes = 100ull * 1024 * 1024;
constexpr uint64_t kRangeBytes = 2ull * 1024 * 1024;
constexpr int kServeRuns = 5;
constexpr int kRuns = 15;
constexpr double kStreamGoal = 0.6;       // engine throughput / nginx throughput, at least
constexpr double kReadGoal = 0.1 * 1.2;  // the collection's read goal and a fifth more
constexpr char kAccount[] = "u=bench&p=bench-password";

void PrepareFolder(const ProgramFolder& folder, const std::string& catalogue) {
    folder.InstallEngine();
    folder.Write("ui/index.html", "<!doctype html><title>Orvane Music</title>");
    folder.Write("ui/music_seed.json", "[]");
    std::filesystem::create_directories(folder.Path("data/media"));
    std::filesystem::create_directories(folder.Path("nginx"));
    bench::WriteFileOf(folder.Path("data/media/big.mp3"), kFileBytes);
    Status status;
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), status);
    if (!store) throw std::runtime_error("cannot open the database: " + status.message);
    if (Status stored = store->PutSection("catalog", catalogue); !stored.ok)
        throw std::runtime_error("cannot store the catalogue: " + stored.message);
}

std::string Rest(const std::string& method, const std::string& query = {}) {
    return "/rest/" + method + "?" + kAccount + "&f=json" + (query.empty() ? "" : "&" + query);
}

// The first member of the protocol answer's list at `path` (objects by name, then one array).
std::string FirstId(uint16_t port, const std::string& target, std::initializer_list<const char*> path) {
    const HttpReply reply = HttpFetch(port, "GET", target);
    auto answer = ParseJsonObject(reply.body);
    const boost::json::object* at = answer ? GetObject(*answer, "subsonic-response") : nullptr;
    const char* last = nullptr;
    for (const char* member : path) {
        if (last && at) at = GetObject(*at, last);
        last = member;
    }
    const boost::json::array* list = at && last ? GetArray(*at, last) : nullptr;
    if (!list || list->empty()) throw std::runtime_error("nothing listed by " + target + ": " + reply.body.substr(0, 300));
    return GetString(list->at(0).as_object(), "id");
}

bool Has(const std::string& body, const char* piece) { return body.find(piece) != std::string::npos; }
bool Answered(const std::string& body) { return Has(body, "\"status\":\"ok\""); }

bool ReportStream(const char* label, const std::function<void(uint16_t, const std::string&)>& fetch, uint16_t engine,
                  const std::string& engineTarget, uint16_t nginx) {
    std::vector<double> engineTimes, nginxTimes;
    fetch(engine, engineTarget);
    fetch(nginx, "/big.mp3");
    for (int run = 0; run < kServeRuns; ++run) {
        engineTimes.push_back(Milliseconds([&] { fetch(engine, engineTarget); }));
        nginxTimes.push_back(Milliseconds([&] { fetch(nginx, "/big.mp3"); }));
    }
    std::sort(engineTimes.begin(), engineTimes.end());
    std::sort(nginxTimes.begin(), nginxTimes.end());
    const double mib = kFileBytes / 1048576.0;
    const double engineMs = engineTimes[kServeRuns / 2], nginxMs = nginxTimes[kServeRuns / 2];
    const double ratio = nginxMs / engineMs;
    const bool ok = ratio >= kStreamGoal;
    std::printf("%s: engine %.0f MiB/s, nginx %.0f MiB/s = %.2fx nginx (goal >= %.1fx) %s\n", label,
                mib / engineMs * 1000, mib / nginxMs * 1000, ratio, kStreamGoal, ok ? "ok" : "MISSED");
    return ok;
}

// The protocol's read and the collection route's read of the same thing.
bool ReportRead(const char* label, uint16_t port, const std::string& rest, const std::string& collection,
                double baseline) {
    const double protocol = TimeRequest(port, rest, kRuns, Answered);
    const double own = TimeRequest(port, collection, kRuns, [](const std::string& body) { return Has(body, "\"ok\":true"); });
    const bool ok = protocol / baseline <= kReadGoal;
    std::printf("%s: %.3f ms = %.3fx baseline (goal <= %.2fx) %s\n", label, protocol, protocol / baseline, kReadGoal,
                ok ? "ok" : "MISSED");
    std::printf("  the collection route for it: %.3f ms = %.3fx baseline; the protocol takes %.2fx its time\n", own,
                own / baseline, protocol / own);
    return ok;
}

int Run() {
    const std::string catalogue = CatalogueJson();
    const double baseline = MedianMilliseconds([&] { boost::json::parse(catalogue); }, kRuns);
    std::printf("catalogue: %d tracks; parse baseline: %.1f ms\n", kTrackCount, baseline);

    ProgramFolder folder;
    PrepareFolder(folder, catalogue);
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine(120000).empty())
        throw std::runtime_error("the engine did not start:\n" + engine.Output());
    const uint16_t port = engine.Port();
    const HttpReply enabled = HttpFetch(port, "POST", "/api/phone-apps/settings",
                                        R"({"enabled":true,"userName":"bench","password":"bench-password"})");
    if (enabled.status != 200) throw std::runtime_error("cannot switch phone apps on: " + enabled.body);
    std::printf("waited %.1f s for the engine's start-up work to end\n", WaitUntilIdle(engine.Pid()));

    Nginx nginx(folder.Path("nginx/"), folder.Path("data/media"));
    const std::string song = FirstId(port, Rest("search3", "query=big&artistCount=0&albumCount=0"), {"searchResult3", "song"});
    const std::string stream = Rest("stream", "id=" + song);
    const auto whole = [](uint16_t at, const std::string& target) { DrainWhole(at, target, kFileBytes); };
    const auto ranges = [](uint16_t at, const std::string& target) { DrainRanges(at, target, kFileBytes, kRangeBytes); };
    bool ok = ReportStream("stream, the whole 100 MiB file", whole, port, stream, nginx.Port());
    ok = ReportStream("stream, the 100 MiB file as 2 MiB ranges", ranges, port, stream, nginx.Port()) && ok;
    std::printf("  for comparison, the media route itself (not a goal here):\n  ");
    ReportStream("GET /api/media/file, 2 MiB ranges", ranges, port, "/api/media/file/big.mp3", nginx.Port());

    const std::string album = FirstId(port, Rest("getAlbumList2", "type=alphabeticalByArtist&size=1&offset=2500"),
                                      {"albumList2", "album"});
    ok = ReportRead("getAlbumList2, 50 albums by name from 5,000 on", port,
                    Rest("getAlbumList2", "type=alphabeticalByName&size=50&offset=5000"),
                    "/api/collection/albums?offset=5000&size=50&sort=name", baseline) && ok;
    ok = ReportRead("getAlbumList2, 50 albums at random", port, Rest("getAlbumList2", "type=random&size=50"),
                    "/api/collection/albums?size=50&sort=random&seed=9", baseline) && ok;
    ok = ReportRead("getAlbum", port, Rest("getAlbum", "id=" + album), "/api/collection/albums/" + album, baseline) && ok;
    ok = ReportRead("search3 for a rare word, 20 of each", port, Rest("search3", std::string("query=") + kRareWord),
                    std::string("/api/collection/search?size=20&q=") + kRareWord, baseline) && ok;
    ok = ReportRead("search3 for a common word, 20 of each", port, Rest("search3", "query=harbour"),
                    "/api/collection/search?size=20&q=harbour", baseline) && ok;
    engine.Stop(SIGTERM);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("subsonic bench", Run); }
