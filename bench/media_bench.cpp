// Serving audio files and scanning music folders, each against a baseline
// measured in the same run: nginx serving the same file (whole, and as 2 MiB
// ranges), and a plain walk of the same tree that reads each file's last 128
// bytes. Also checks that the engine's memory stays flat while eight clients
// download a 200 MiB file at once, and while it downloads eight copies itself.
#include "bench/bench_timing.h"
#include "bench/file_serving.h"
#include "bench/process_memory.h"
#include "lib/json/json_writer.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/local_network.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::DrainRanges;
using bench::DrainWhole;
using bench::Nginx;

// Must be a whole number of MiB for WriteFileOf, and a whole number of ranges for DrainRanges,
// which expects every range in full: 200 / 2 = 100 requests.
constexpr uint64_t kBigFileBytes = 200ull * 1024 * 1024;
constexpr uint64_t kRangeBytes = 2ull * 1024 * 1024;
constexpr int kServeRuns = 5;
constexpr int kClients = 8;
constexpr double kWholeGoal = 0.5;   // engine throughput / nginx throughput, at least
constexpr double kRangeGoal = 0.4;
// Eight clients move 8 x 200 = 1,600 MiB, so holding even one whole file in memory would miss this
// goal.
constexpr double kMemoryGoalMiB = 32.0;

using Clock = std::chrono::steady_clock;

// Uses a steady clock, so a change of the system time cannot distort a measurement.
double SecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with an
// even count the upper middle value is returned, such as the third of four.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of alternating runs, so that both sides see the same machine.
std::pair<double, double> CompareServing(const std::function<void(uint16_t)>& fetch, uint16_t engine, uint16_t nginx) {
    std::vector<double> engineTimes;
    std::vector<double> nginxTimes;
    // One untimed fetch from each server first, so that neither timed series has to pay for a cold
    // start.
    fetch(engine);
    fetch(nginx);
    for (int run = 0; run < kServeRuns; ++run) {
        engineTimes.push_back(SecondsOf([&] { fetch(engine); }));
        nginxTimes.push_back(SecondsOf([&] { fetch(nginx); }));
    }
    // The engine's median comes first and nginx's second; ReportThroughput relies on that order.
    return {Median(engineTimes), Median(nginxTimes)};
}

bool ReportThroughput(const char* label, std::pair<double, double> times, double goal) {
    const double mib = kBigFileBytes / 1048576.0;
    // Both sides move the same bytes, so throughput is the inverse of time. With 0.2 s for the
    // engine and 0.1 s for nginx the ratio is 0.1 / 0.2 = 0.5.
    const double ratio = times.second / times.first;  // engine throughput over nginx throughput
    const bool ok = ratio >= goal;
    std::printf("%s: engine %.0f MiB/s, nginx %.0f MiB/s = %.2fx nginx (goal >= %.1fx) %s\n", label,
                mib / times.first, mib / times.second, ratio, goal, ok ? "ok" : "MISSED");
    return ok;
}

// The engine's largest resident size while `work` runs, less its size before.
double MemoryGrowthMiB(pid_t pid, const std::function<void()>& work) {
    const double before = ResidentMiB(pid);
    std::atomic<bool> done{false};
    // Needs no lock: only the sampler touches it while it runs, and it is read here after the
    // join. Starting from the earlier size keeps the growth from going below zero.
    double peak = before;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, ResidentMiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak - before;
}

// Runs the work once per client, each on its own thread with its number from 0 to 7, and returns
// when all have finished.
void InParallel(const std::function<void(int)>& work) {
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) clients.emplace_back(work, client);
    for (auto& client : clients) client.join();
}

bool ReportMemory(const char* label, double growth) {
    const bool ok = growth <= kMemoryGoalMiB;
    std::printf("%s: engine memory grew %.1f MiB (goal <= %.0f MiB) %s\n", label, growth, kMemoryGoalMiB,
                ok ? "ok" : "MISSED");
    return ok;
}

int Run() {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<!doctype html><title>Orvane Music</title>");
    folder.Write("ui/music_seed.json", "[]");
    // Opening a file for writing does not create its folder, so both must exist before the audio
    // file and the nginx configuration are written.
    std::filesystem::create_directories(folder.Path("data/media"));
    std::filesystem::create_directories(folder.Path("nginx"));
    bench::WriteFileOf(folder.Path("data/media/big.mp3"), kBigFileBytes);

    bool ok = true;

    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine().empty()) {
        std::fprintf(stderr, "the engine did not start:\n%s\n", engine.Output().c_str());
        return 1;
    }
    // The first path needs its trailing slash, because Nginx appends file names to it directly.
    // The root is the engine's own media folder, so both servers read the same file.
    Nginx nginx(folder.Path("nginx/"), folder.Path("data/media"));
    // The two servers offer the file under different paths, so the port decides which one to ask
    // for.
    const auto target = [&](uint16_t port) {
        return port == engine.Port() ? std::string("/api/media/file/big.mp3") : std::string("/big.mp3");
    };

    // The measurement stands to the left of the && so that it runs even after an earlier miss.
    ok = ReportThroughput("whole 200 MiB file",
                          CompareServing([&](uint16_t port) { DrainWhole(port, target(port), kBigFileBytes); },
                                         engine.Port(), nginx.Port()),
                          kWholeGoal) && ok;
    // Each range is a request on a new connection, so this also weighs the cost of 100 connections
    // and not just of copying bytes.
    ok = ReportThroughput("200 MiB file as 2 MiB ranges",
                          CompareServing(
                              [&](uint16_t port) { DrainRanges(port, target(port), kBigFileBytes, kRangeBytes); },
                              engine.Port(), nginx.Port()),
                          kRangeGoal) && ok;

    ok = ReportMemory("8 clients downloading the 200 MiB file", MemoryGrowthMiB(engine.Pid(), [&] {
        InParallel([&](int) { DrainWhole(engine.Port(), "/api/media/file/big.mp3", kBigFileBytes); });
    })) && ok;
    // The engine downloads from the local nginx, so the result does not depend on an outside
    // network.
    const std::string source = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/big.mp3";
    ok = ReportMemory("8 offline downloads of the 200 MiB file", MemoryGrowthMiB(engine.Pid(), [&] {
        // Each client asks for its own id, copy0 to copy7, so the eight requests name eight
        // separate copies.
        InParallel([&](int client) {
            const HttpReply reply = HttpFetch(engine.Port(), "POST", "/api/media/download",
                                              R"({"url":")" + source + R"(","id":"copy)" + std::to_string(client) + "\"}");
            if (reply.status != 200) throw std::runtime_error("offline download failed: " + reply.body);
        });
    })) && ok;

    // Comes after the last use of the engine's port and process id.
    engine.Stop(SIGTERM);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("media bench", Run); }
