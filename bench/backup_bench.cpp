// A backup run and a restore of a 200 MiB database on the real engine: the
// engine's resident memory may grow by at most 64 MiB during each, and the run
// may take at most 1.5 times the sum of its unavoidable parts, measured here in
// the same run over the same database: SQLite's online backup of it, then
// SHA-256, Base64, the backup keystream and HMAC-SHA-256 over its bytes.
#include "bench/bench_timing.h"
#include "bench/process_memory.h"
#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"
#include "lib/json/json_reader.h"
#include "lib/sqlite/sqlite_db.h"
#include "platform/file_io.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <signal.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The 25,600 payloads of 8,000 random bytes come to about 195 MiB; SQLite's page overhead brings
// each row up to its 8 KiB.
constexpr int kRows = 200 * 128;  // 8 KiB each: 200 MiB
constexpr double kMemoryGoalMiB = 64;
constexpr double kRunTimeGoal = 1.5;
constexpr char kPassword[] = "bench password";

void MakeDatabase(const std::string& path) {
    sqlite::Database db;
    // The recursive query counts from 1 to kRows and stores one random blob per number. The
    // closing TRUNCATE checkpoint moves the WAL's content into the main file, so the size that Run
    // prints from that file alone covers the rows.
    const std::string sql =
        "PRAGMA journal_mode=WAL; CREATE TABLE blobs(id INTEGER PRIMARY KEY, payload BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) + ") INSERT INTO blobs(payload) SELECT randomblob(8000) FROM n;"
        "PRAGMA wal_checkpoint(TRUNCATE);";
    if (!db.Open(path).ok || !db.Exec(sql.c_str()).ok) throw std::runtime_error("could not make the database");
}

// The parts no backup can do without, one after the other.
double UnavoidableParts(const std::string& database, const std::string& copy) {
    // The time includes opening the connections, reading the copy back and deleting it, not just
    // the copying and the cryptography.
    return Milliseconds([&] {
        {
            sqlite3* source = nullptr;
            sqlite3* target = nullptr;
            sqlite3_open_v2(database.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_open(copy.c_str(), &target);
            sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
            // A page count of -1 copies everything in one call, so any result but SQLITE_DONE
            // means the copy is not whole.
            if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE) throw std::runtime_error("backup failed");
            // The backup is finished before the connections close, since sqlite3_close refuses a
            // connection that still has an unfinished backup.
            sqlite3_backup_finish(backup);
            sqlite3_close(source);
            sqlite3_close(target);
        }
        std::string bytes = ReadWholeFile(copy).value_or(std::string());
        fs::remove(copy);
        // Storing each result's length in a volatile keeps the compiler from dropping the work as
        // unused.
        volatile size_t sink = Sha256Hex(bytes).size();
        sink = sink + Base64Encode(bytes).size();
        // The bytes are overwritten in place, so the HMAC below runs over ciphertext of the same
        // length. Random throwaway keys will do, as only the cost counts.
        KeystreamXorInPlace(RandomBytes(32), RandomBytes(16), bytes);
        sink = sink + HmacSha256Hex(RandomBytes(32), bytes).size();
    });
}

int Run() {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html></html>");
    folder.Write("ui/music_seed.json", "[]");
    folder.Write("data/orvane_integrations.json", R"({"notificationsEnabled":false})");
    ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
    const std::string database = folder.Path("data/ledger.db");
    fs::create_directories(folder.Path("data"));
    MakeDatabase(database);
    std::printf("database: %.0f MiB\n", fs::file_size(database) / 1048576.0);

    // The files, the environment variable and the database must be in place before the engine
    // starts.
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine().empty()) throw std::runtime_error("the engine did not start");
    const pid_t pid = engine.Pid();
    const uint16_t port = engine.Port();

    const double baselineMs = UnavoidableParts(database, folder.Path("baseline-copy.sqlite3"));
    // The peak is reset after the baseline and before the current size is read. Growth is then the
    // later peak minus that size: a start at 40 MiB and a peak of 90 MiB give 50, within the goal.
    ResetPeak(pid);
    const double before = ResidentMiB(pid);
    HttpReply run;
    const double runMs = Milliseconds([&] {
        // The password goes into the JSON unescaped, so it must hold no quote or backslash.
        run = HttpFetch(port, "POST", "/api/orvane/backup/run-now", std::string(R"({"passphrase":")") + kPassword + "\"}");
    });
    if (run.status != 200) throw std::runtime_error("the run failed: " + run.body);
    const double runGrowth = PeakMiB(pid) - before;
    const std::string archive = GetString(*ParseJsonObject(run.body), "localPath");
    std::printf("container: %.0f MiB\n", fs::file_size(archive) / 1048576.0);
    std::printf("unavoidable parts (online backup, SHA-256, Base64, keystream, HMAC): %.0f ms\n", baselineMs);
    // A run of 1,200 ms over a baseline of 1,000 ms gives 1.2 and passes; 1,600 ms would miss the
    // goal.
    bool ok = ReportRatio("backup run", runMs, runMs / baselineMs, kRunTimeGoal);

    ResetPeak(pid);
    const double beforeRestore = ResidentMiB(pid);
    const double restoreMs = Milliseconds([&] {
        const HttpReply restored =
            HttpFetch(port, "POST", "/api/orvane/backup/restore", R"({"filePath":")" + archive + "\"}");
        if (restored.status != 200) throw std::runtime_error("the restore failed: " + restored.body);
    });
    const double restoreGrowth = PeakMiB(pid) - beforeRestore;
    std::printf("restore: %.0f ms (not a goal)\n", restoreMs);
    for (const auto& [label, growth] : {std::pair{"backup run", runGrowth}, std::pair{"restore", restoreGrowth}}) {
        const bool within = growth <= kMemoryGoalMiB;
        std::printf("%s: resident memory grew by %.1f MiB (goal <= %.0f MiB) %s\n", label, growth, kMemoryGoalMiB,
                    within ? "ok" : "MISSED");
        // A miss is remembered while the loop goes on, so both memory figures are printed.
        ok = ok && within;
    }
    engine.Stop(SIGTERM);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("backup bench", Run); }
