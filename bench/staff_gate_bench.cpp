// Times GET /api/state (and a search, which the gate checks in full) for a
// signed-in member with staff access on, against the same request with staff
// access off, on two engines with the same state.
#include "bench/bench_timing.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "tests/support/program_folder.h"
#include "workspace/access/staff_access.h"

#include <signal.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace json = boost::json;

constexpr int kRuns = 201;
constexpr double kGateGoal = 1.3;

// A staff access document as a shop would have it after a while: staff access
// on, the owner and four staff members with PINs, a full audit log.
std::string BusyStaffDocument() {
    json::object document = DefaultStaffAccess();
    document["enabled"] = true;
    json::array& users = document["users"].as_array();
    users[0].as_object()["pinHash"] = StaffPinHash("orvane-music", kOwnerUserId, "1234");
    for (const char* role : {"manager", "cashier", "accountant", "viewer"}) {
        const std::string id = std::string("usr-") + role;
        users.emplace_back(json::object{{"id", id}, {"name", role}, {"username", role}, {"roleId", role},
                                        {"pinHash", StaffPinHash("orvane-music", id, "4321")}, {"active", true}});
    }
    for (int i = 0; i < 100; ++i) AddStaffAudit(document, "cashier", "Signed in (cashier)");
    return JsonTextIndented(document);
}

std::unique_ptr<ProgramFolder> Folder(const std::string& seed, const std::string& staffDocument) {
    auto folder = std::make_unique<ProgramFolder>();
    folder->InstallEngine();
    folder->Write("ui/index.html", "<!doctype html><title>Orvane Music</title>");
    folder->Write("ui/music_seed.json", seed);
    if (!staffDocument.empty()) folder->Write("data/orvane_rbac.json", staffDocument);
    return folder;
}

uint16_t Started(EngineProcess& engine) {
    if (engine.WaitForListeningLine().empty()) throw std::runtime_error("the engine did not start: " + engine.Output());
    return engine.Port();
}

std::string SignIn(uint16_t port) {
    const HttpReply reply = HttpFetch(port, "POST", "/api/orvane/rbac/login", R"({"username":"cashier","pin":"4321"})");
    const auto answer = ParseJsonObject(reply.body);
    if (reply.status != 200 || !answer) throw std::runtime_error("sign-in failed: " + reply.body);
    return GetString(*answer, "token");
}

int Run() {
    const auto seed = ReadWholeFile(std::string(ORVANE_SOURCE_DIR) + "/ui/music_seed.json");
    if (!seed) throw std::runtime_error("cannot read the shipped seed catalogue");
    auto open = Folder(*seed, "");
    auto guarded = Folder(*seed, BusyStaffDocument());
    EngineProcess openEngine(*open, "--headless");
    const uint16_t openPort = Started(openEngine);
    EngineProcess guardedEngine(*guarded, "--headless");
    const uint16_t guardedPort = Started(guardedEngine);

    const std::string token = SignIn(guardedPort);
    const auto hasState = [](const std::string& body) { return body.find("\"settings\"") != std::string::npos; };
    // A signed-in request that the gate must look at (a POST to the player API
    // with the member's right) proves the sign-in works before timing.
    if (HttpFetch(guardedPort, "POST", "/api/state/put", "{}").status != 401)
        throw std::runtime_error("staff access is not on in the guarded engine");
    // The sign-in has just written the document; a file changed within the last
    // seconds is read again on every request, which is not the steady state.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const PairedTimes times = TimePairs(CheckedGet(openPort, "/api/state", hasState),
                                        CheckedGet(guardedPort, "/api/state?_orv_tok=" + token, hasState), kRuns);
    std::printf("GET /api/state with staff access off: %.3f ms\n", times.baselineMs);
    bool ok = ReportRatio("GET /api/state, staff access on, signed in", times.workMs, times.ratio, kGateGoal);

    // The state read is one the gate lets through at once; a search makes it
    // read the staff document and look the token up.
    const std::string search = "/api/music/search?q=a&limit=36";
    const auto hasTracks = [](const std::string& body) { return body.find("\"tracks\"") != std::string::npos; };
    const PairedTimes searches = TimePairs(CheckedGet(openPort, search, hasTracks),
                                           CheckedGet(guardedPort, search + "&_orv_tok=" + token, hasTracks), kRuns);
    std::printf("GET /api/music/search with staff access off: %.3f ms\n", searches.baselineMs);
    ok = ReportRatio("GET /api/music/search, staff access on, signed in", searches.workMs, searches.ratio, kGateGoal) &&
         ok;
    openEngine.Stop(SIGTERM);
    guardedEngine.Stop(SIGTERM);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("staff gate bench", Run); }
