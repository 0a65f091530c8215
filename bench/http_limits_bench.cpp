// Measures what the HTTP server's limits cost and what they save: the
// throughput of GET /api/state and POST /api/settings with 32 concurrent
// clients, against a server in the same process with every limit at its
// largest value; and the engine's memory while it takes a large upload (with
// and without a sign-in token member in its body) and an endless chunked
// body, and after it has answered them.
#include "bench/bench_timing.h"
#include "bench/process_memory.h"
#include "music/music_api_thread.h"
#include "music/music_db.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// One burst is 32 x 25 = 800 requests.
constexpr int kClients = 32;
constexpr int kRequestsPerClient = 25;
constexpr int kRuns = 9;
constexpr double kThroughputGoal = 1.05;  // at most 5% slower than without limits
// Must stay a multiple of three, because Base64 below drops a remainder. 157,286,400 / 3 * 4 =
// 209,715,200 characters, which is exactly 200 MiB.
constexpr uint64_t kUploadFileBytes = 150ull * 1024 * 1024;  // a 200 MB body once in Base64
constexpr double kUploadPeakGoal = 2.0;   // peak growth, times the body
constexpr double kSettleGoalMiB = 32.0;   // resident memory after the answers, above where it was
constexpr double kEndlessBodyGoalMiB = 32.0;

// Limits not assigned here keep their defaults, so a limit added to web::ServerLimits has to be
// added here too, or both servers will run with it and its cost will not show.
web::ServerLimits LargestLimits() {
    web::ServerLimits limits;
    // A quarter of the maximum leaves headroom: a sum of up to four such values still fits in the
    // type instead of wrapping to a small number.
    const uint64_t most = std::numeric_limits<uint64_t>::max() / 4;
    limits.smallBodyBytes = limits.stateBodyBytes = limits.wholeFileBodyBytes = most;
    limits.bodiesInFlightBytes = most;
    // This one is a floor, not a ceiling, so its loosest value is zero.
    limits.bodyMinBytesPerSecond = 0;
    limits.readBufferBytes = std::numeric_limits<size_t>::max() / 4;
    limits.chunkExtensionBytes = std::numeric_limits<size_t>::max() / 4;
    limits.maxConnectionsPerAddress = INT_MAX;
    return limits;
}

// Runs the music server on a free loopback port inside this process. The constructor returns only
// once the server is listening, so a caller can send requests straight away.
class Service {
public:
    Service(TMusicDB& store, const std::string& base, web::ServerLimits limits)
        : thread_(store, base, FreeLoopbackPort(), {}, limits) {
        thread_.Start();
        // Waits up to 400 x 5 ms, about two seconds. The check after the loop tells a server that
        // came up from a wait that ran out.
        for (int i = 0; i < 400 && !thread_.IsListening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!thread_.IsListening()) throw std::runtime_error("the service did not start");
    }
    uint16_t Port() const { return thread_.Port(); }

private:
    TMusicApiThread thread_;
};

// 32 clients at once, each sending its requests one after another.
void Burst(uint16_t port) {
    // Atomic because all client threads may add to it at once.
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        // The client number is captured by copy, since the loop variable changes while the thread
        // runs. The references stay valid because every thread is joined before Burst returns.
        clients.emplace_back([&, client] {
            for (int i = 0; i < kRequestsPerClient; ++i) {
                // Adding the client number offsets the alternation: on its first request client 0
                // sends a GET while client 1 sends a POST. A whole burst comes to 400 of each.
                const HttpReply reply = (i + client) % 2 == 0
                                            ? HttpFetch(port, "GET", "/api/state")
                                            : HttpFetch(port, "POST", "/api/settings", R"({"volume":0.5})");
                // Counted here and thrown only after the joins, because an exception that leaves a
                // thread's function ends the process.
                if (reply.status != 200) ++failures;
            }
        });
    }
    for (auto& client : clients) client.join();
    if (failures > 0) throw std::runtime_error(std::to_string(failures.load()) + " requests failed");
}

bool MeasureThroughput() {
    ProgramFolder folder;
    folder.Write("ui/index.html", "<html></html>");
    Status opened;
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), opened);
    if (!store) throw std::runtime_error(opened.message);
    // Both services share one store. They are declared after it and after the folder, so they are
    // destroyed before either.
    Service limited(*store, folder.Base(), web::ServerLimits{});
    Service unlimited(*store, folder.Base(), LargestLimits());
    // The first callable is the baseline, so the ratio is limited time over unlimited time: 1.04
    // meets the goal and 1.06 misses it.
    const PairedTimes times = TimePairs([&] { Burst(unlimited.Port()); }, [&] { Burst(limited.Port()); }, kRuns);
    std::printf("%d clients x %d requests, largest limits: %.1f ms\n", kClients, kRequestsPerClient, times.baselineMs);
    const bool ok = times.ratio <= kThroughputGoal;
    std::printf("same with the limits in force: %.1f ms = %.3fx (goal <= %.2fx) %s\n", times.workMs, times.ratio,
                kThroughputGoal, ok ? "ok" : "MISSED");
    return ok;
}

// Encodes whole groups of three bytes and writes no padding; one or two bytes left over would be
// dropped. "ID3" is 0x494433, which splits into 18, 20, 16 and 51 and gives "SUQz".
std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and overwrite the other bytes of the group.
        const uint32_t group = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 63]);
    }
    return out;  // the benchmark's sizes are multiples of three
}

// Sends an endless chunked body until the engine answers; returns the answer's first bytes.
std::string EndlessChunkedBody(uint16_t port, const std::string& path) {
    const int descriptor = ConnectLoopback(port);
    if (descriptor < 0) throw std::runtime_error("cannot connect");
    // Sending needs its own thread, because the answer may come while the body is still going out.
    // A single thread could block in send once the engine stops reading, and never get to the
    // answer.
    std::thread sender([descriptor, path] {
        const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        ::send(descriptor, head.data(), head.size(), MSG_NOSIGNAL);
        // The chunk size line is hexadecimal, so 10000 means 65,536 and must match the length of
        // the string after it. No zero-length chunk is ever sent, so the body never ends by
        // itself.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        for (int i = 0; i < 32768; ++i)  // at most 2 GiB
            if (::send(descriptor, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    });
    // Room for the status line is enough, since the caller looks only at how the answer begins.
    char answer[64] = {};
    const ssize_t received = ::recv(descriptor, answer, sizeof answer - 1, 0);
    ::shutdown(descriptor, SHUT_RDWR);
    // The shutdown makes a blocked send fail, so the join can finish. Closing comes last: a
    // descriptor closed earlier could be reused while the sender still writes to it.
    sender.join();
    ::close(descriptor);
    // An empty string means no answer came, which the caller counts as a miss.
    return received > 0 ? std::string(answer, static_cast<size_t>(received)) : std::string();
}

// The engine runs as a process of its own here, so the large bodies this benchmark builds do not
// count towards the memory it measures.
bool MeasureMemory() {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html></html>");
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine().empty()) throw std::runtime_error("the engine did not start: " + engine.Output());
    const pid_t pid = engine.Pid();
    // One request before the first reading, so that what the engine sets up for it is not charged
    // to the uploads.
    HttpFetch(engine.Port(), "GET", "/api/state");
    bool ok = true;

    std::string file(kUploadFileBytes, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 131 + 17) & 0xFF);
    // Replaces three bytes with three, so the length stays a multiple of three.
    file.replace(0, 3, "ID3");  // the store takes only files that begin as audio does
    const std::string data = Base64(file);
    file = std::string();
    // The token member comes last, after the data, as a client adding it to a ready body would put it.
    const struct {
        const char* label;
        std::string body;
    } uploads[] = {
        {"upload", R"({"fileName":"big.mp3","dataBase64":")" + data + R"("})"},
        {"upload naming _orvToken", R"({"fileName":"big2.mp3","dataBase64":")" + data +
                                        R"(","_orvToken":"ORVSESS-0123456789ABCDEF01234567"})"},
    };
    // Kept for the last check, which spans both uploads and the endless body.
    const double atStart = ResidentMiB(pid);
    for (const auto& upload : uploads) {
        const double bodyMiB = static_cast<double>(upload.body.size()) / (1024.0 * 1024.0);
        // Read afresh for each upload, so memory still held from the one before is not counted as
        // growth. Without the reset that follows, the second upload would be judged by the first
        // one's peak.
        const double before = ResidentMiB(pid);
        ResetPeak(pid);
        const HttpReply reply = HttpFetch(engine.Port(), "POST", "/api/media/upload", upload.body);
        if (reply.status != 200) throw std::runtime_error(std::string(upload.label) + " failed: " + reply.body);
        const double growth = PeakMiB(pid) - before;
        const bool uploadOk = growth <= kUploadPeakGoal * bodyMiB;
        std::printf("%s of a %.0f MiB body: peak growth %.0f MiB = %.2fx the body (goal <= %.1fx) %s\n", upload.label,
                    bodyMiB, growth, growth / bodyMiB, kUploadPeakGoal, uploadOk ? "ok" : "MISSED");
        ok = ok && uploadOk;
        // Gives the engine time to release memory before the next reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ResetPeak(pid);
    const double beforeEndless = ResidentMiB(pid);
    const std::string refused = EndlessChunkedBody(engine.Port(), "/api/media/delete");
    const double endlessGrowth = PeakMiB(pid) - beforeEndless;
    // Searching backwards from position 0 tests for a prefix. Both parts must hold: a 413 that
    // came after too much buffering is a miss, and so is a closed connection without an answer.
    const bool endlessOk = refused.rfind("HTTP/1.1 413", 0) == 0 && endlessGrowth <= kEndlessBodyGoalMiB;
    std::printf("endless chunked body to a 1 MiB route: answer \"%s\", peak growth %.1f MiB (goal <= %.0f MiB) %s\n",
                refused.substr(0, 12).c_str(), endlessGrowth, kEndlessBodyGoalMiB, endlessOk ? "ok" : "MISSED");
    ok = ok && endlessOk;

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Can be negative if the engine ends up smaller than it started, hence the sign in the output.
    const double settled = ResidentMiB(pid) - atStart;
    const bool settleOk = settled <= kSettleGoalMiB;
    std::printf("resident memory after the answers: %+.1f MiB from before (goal <= %.0f MiB) %s\n", settled,
                kSettleGoalMiB, settleOk ? "ok" : "MISSED");
    ok = ok && settleOk;
    // Stopped only after the last reading, which needs the process alive.
    engine.Stop(SIGTERM);
    return ok;
}

int Run() {
    // Both results are stored before they are combined, so a missed throughput goal does not skip
    // the memory part.
    const bool throughput = MeasureThroughput();
    const bool memory = MeasureMemory();
    return throughput && memory ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("http limits bench", Run); }
