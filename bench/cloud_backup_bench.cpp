// The remote cloud copy of a 200 MiB database on the real engine, against a
// fake cloud service on loopback: the cloud upload (a backup run that uploads),
// the cloud restore and the download answer each succeed while the engine's
// resident memory grows by at most 64 MiB; the cloud restore takes at most 1.5
// times the sum of its unavoidable parts, measured here in the same run: the
// transfer of the service's answer over loopback (curl to a file), HMAC-SHA-256
// and the backup keystream over the ciphertext, and SQLite's move of the
// records from a copy into a copy of the live database.
#include "bench/bench_timing.h"
#include "bench/process_memory.h"
#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "lib/sqlite/sqlite_db.h"
#include "platform/file_io.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <signal.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 200 * 128;  // 8 KiB each: 200 MiB
constexpr double kMemoryGoalMiB = 64;
constexpr double kRestoreTimeGoal = 1.5;
constexpr char kPassword[] = "bench password";
// The engine calls these two paths on the fake service; they are not paths of the engine itself.
constexpr char kUploadPath[] = "/api/suite/orvane-music/cloud-backup/upload";
constexpr char kDownloadPath[] = "/api/suite/orvane-music/cloud-backup/download/bench";

void Exec(sqlite::Database& db, const std::string& sql) {
    // Only the first 60 characters of the statement go into the message, enough to tell which one
    // failed.
    if (!db.Exec(sql.c_str()).ok) throw std::runtime_error("SQL failed: " + sql.substr(0, 60));
}

void MakeDatabase(const std::string& path) {
    sqlite::Database db;
    if (!db.Open(path).ok) throw std::runtime_error("could not make the database");
    // The checkpoint at the end empties the WAL into the main file. UnavoidableParts relies on
    // this, because it copies only that file.
    Exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE blobs(id INTEGER PRIMARY KEY, payload BLOB);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(kRows) + ") INSERT INTO blobs(payload) SELECT randomblob(8000) FROM n;"
                                         "PRAGMA wal_checkpoint(TRUNCATE);");
}

// Memory growth of the engine while `work` runs, in MiB.
double GrowthDuring(pid_t pid, const std::function<void()>& work) {
    ResetPeak(pid);
    const double before = ResidentMiB(pid);
    work();
    // The peak is used instead of the size at the end, so memory that the engine took and gave
    // back during the work still counts.
    return PeakMiB(pid) - before;
}

// A request that may take minutes on a loaded machine (HttpFetch waits 30 s at most).
HttpReply LongFetch(uint16_t port, const std::string& method, const std::string& target, const std::string& body = {}) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The length is sent for a POST even when the body is empty, so the server knows where the
    // request ends.
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The limit is 1,200,000 ms, which is 20 minutes.
    const std::string raw = RawExchange(port, request + "\r\n" + body, 20 * 60 * 1000);
    HttpReply reply;
    const size_t headEnd = raw.find("\r\n\r\n");
    // An exchange without a complete head, or one that does not start as HTTP/1.1, gives back the
    // reply as it was constructed.
    if (headEnd == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    // "HTTP/1.1 " is 9 characters long, so atoi starts at the status and stops at the space after
    // it: "HTTP/1.1 200 OK" gives 200. The body is then whatever follows the blank line, with no
    // chunked decoding.
    reply.status = std::atoi(raw.c_str() + 9);
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

// Passing the reply through lets a request be checked in the same expression that makes it. The
// message keeps at most 300 characters of a body that may be very large.
HttpReply Checked(HttpReply reply, const char* what) {
    if (reply.status != 200) throw std::runtime_error(std::string(what) + " failed: " + reply.body.substr(0, 300));
    return reply;
}

// The four parts run one after the other, so their sum is the time that the cloud restore is
// divided by.
struct Parts {
    double transferMs = 0, macMs = 0, decryptionMs = 0, sqliteMs = 0;
    double Sum() const { return transferMs + macMs + decryptionMs + sqliteMs; }
};

// The parts no cloud restore can do without, one after the other.
Parts UnavoidableParts(const ProgramFolder& folder, const std::string& downloadUrl, size_t cipherBytes,
                       const std::string& liveDatabase) {
    Parts parts;
    const std::string received = folder.Path("baseline-answer");
    parts.transferMs = Milliseconds([&] {
        // The shell sees both values in single quotes, so neither may contain one. Writing to a
        // file keeps the answer out of this process's memory.
        const std::string command = "curl -sS -o '" + received + "' '" + downloadUrl + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the baseline transfer failed");
    });
    fs::remove(received);
    // Filler of the right length is enough, since the MAC and the keystream are timed for their
    // cost over that many bytes and not for their result.
    std::string cipher(cipherBytes, 'x');
    const std::string key = RandomBytes(32);
    parts.macMs = Milliseconds([&] { volatile size_t sink = HmacSha256Hex(key, cipher).size(); (void)sink; });
    parts.decryptionMs = Milliseconds([&] { KeystreamXorInPlace(key, RandomBytes(16), cipher); });
    // clear() alone would keep the buffer; shrink_to_fit asks for its release before the database
    // copies are made.
    cipher.clear();
    cipher.shrink_to_fit();

    const std::string live = folder.Path("baseline-live.db");
    const std::string copy = folder.Path("baseline-copy.db");
    // The SQLite part works on two copies, so the engine's own database is not touched by the
    // baseline.
    fs::copy_file(liveDatabase, live, fs::copy_options::overwrite_existing);
    fs::copy_file(liveDatabase, copy, fs::copy_options::overwrite_existing);
    parts.sqliteMs = Milliseconds([&] {
        sqlite::Database db;
        if (!db.Open(live).ok) throw std::runtime_error("could not open the baseline database");
        Exec(db, "ATTACH DATABASE '" + copy + "' AS bkp_src;");
        Exec(db, "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE; DELETE FROM main.blobs;"
                 " INSERT INTO main.blobs SELECT * FROM bkp_src.blobs; COMMIT; PRAGMA foreign_keys=ON;");
        // A database cannot be detached inside a transaction, so this follows the commit.
        Exec(db, "DETACH DATABASE bkp_src;");
    });
    // The connection is gone once the timed lambda returns. SQLite may have removed the -wal and
    // -shm files by then, and fs::remove does not throw for a missing file.
    for (const std::string& path : {live, copy, live + "-wal", live + "-shm"}) fs::remove(path);
    return parts;
}

bool ReportGrowth(const char* label, double growth) {
    // The goal itself still passes: growth of exactly 64 MiB is within it.
    const bool within = growth <= kMemoryGoalMiB;
    std::printf("%s: resident memory grew by %.1f MiB (goal <= %.0f MiB) %s\n", label, growth, kMemoryGoalMiB,
                within ? "ok" : "MISSED");
    return within;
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

    // The fake service comes before the engine because its address goes into the environment
    // variable set below, ahead of the engine's start.
    FakeWebServer cloud;
    // The id "bench" given here is the one that ends kDownloadPath and that the restore request
    // names; the three must stay the same.
    cloud.Answer(kUploadPath, {FakeAnswer::Kind::Fixed, 200, "application/json", R"({"ok":true,"id":"bench"})"});
    ::setenv("ORVANE_CLOUD_BACKUP_BASE", cloud.Url("").c_str(), 1);
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine().empty()) throw std::runtime_error("the engine did not start");
    const pid_t pid = engine.Pid();
    const uint16_t port = engine.Port();

    HttpReply run;
    const double uploadGrowth = GrowthDuring(pid, [&] {
        run = Checked(LongFetch(port, "POST", "/api/orvane/backup/run-now",
                                std::string(R"({"passphrase":")") + kPassword + R"(","uploadToCloud":true})"),
                      "the backup run with its cloud upload");
    });
    const auto ran = ParseJsonObject(run.body);
    // Status 200 is not enough here: the answer must also say that the cloud copy was saved.
    if (!ran || !GetBool(*ran, "cloudSaved", false)) throw std::runtime_error("the upload failed: " + run.body);
    const std::string archive = GetString(*ran, "localPath");
    const size_t containerBytes = fs::file_size(archive);
    std::printf("container: %.0f MiB\n", containerBytes / 1048576.0);

    // The service gives back what it was sent, as its download answer.
    {
        // at(0) throws when the service received no upload. The raw body is cleared once parsed,
        // so that this large text is not held beside the parsed value and the answer built from
        // it.
        auto uploaded = cloud.Bodies(kUploadPath);
        auto upload = ParseJsonObject(uploaded.at(0));
        uploaded.clear();
        if (!upload) throw std::runtime_error("the upload body is not JSON");
        const std::string answer =
            JsonText(boost::json::object{{"ok", true}, {"backup_base64", GetString(*upload, "backup_base64")}});
        std::printf("cloud answer: %.0f MiB\n", answer.size() / 1048576.0);
        cloud.Answer(kDownloadPath, {FakeAnswer::Kind::Fixed, 200, "application/json", answer});
    }
    // After 139 bytes are taken off, every 4 characters count as 3 bytes, as in Base64: a
    // container of 539 bytes would give 400 / 4 * 3 = 300. The subtraction is unsigned, so the
    // container must hold at least 139 bytes.
    const size_t cipherBytes = (containerBytes - 139) / 4 * 3;
    const Parts parts = UnavoidableParts(folder, cloud.Url(kDownloadPath), cipherBytes, database);

    double restoreMs = 0;
    // The timing sits inside the memory measurement, so resetting and reading the memory figures
    // adds nothing to restoreMs.
    const double restoreGrowth = GrowthDuring(pid, [&] {
        restoreMs = Milliseconds([&] {
            Checked(LongFetch(port, "POST", "/api/orvane/backup/cloud/restore",
                              std::string(R"({"backupId":"bench","passphrase":")") + kPassword + "\"}"),
                    "the cloud restore");
        });
    });

    size_t downloaded = 0;
    const double downloadGrowth = GrowthDuring(pid, [&] {
        const HttpReply reply = Checked(
            LongFetch(port, "GET", "/api/orvane/backup/download?file=" + fs::path(archive).filename().string()),
            "the download");
        const auto answer = ParseJsonObject(reply.body);
        // An answer that does not parse counts as 0 characters, which the length check below
        // rejects.
        downloaded = answer ? GetString(*answer, "dataBase64").size() : 0;
    });
    // Padded Base64 turns each started group of 3 bytes into 4 characters: 10 bytes give 12 / 3 *
    // 4 = 16. The comparison shows that the whole container was sent.
    if (downloaded != (containerBytes + 2) / 3 * 4) throw std::runtime_error("the download answer is not whole");

    std::printf("unavoidable parts: transfer over loopback %.0f ms, HMAC-SHA-256 %.0f ms, keystream %.0f ms, "
                "SQLite's record move %.0f ms; sum %.0f ms\n",
                parts.transferMs, parts.macMs, parts.decryptionMs, parts.sqliteMs, parts.Sum());
    bool ok = ReportRatio("cloud restore", restoreMs, restoreMs / parts.Sum(), kRestoreTimeGoal);
    // Each report stands on the left of &&, so it is called and prints its line even after an
    // earlier goal was missed.
    ok = ReportGrowth("cloud upload (backup run)", uploadGrowth) && ok;
    ok = ReportGrowth("cloud restore", restoreGrowth) && ok;
    ok = ReportGrowth("download answer", downloadGrowth) && ok;
    engine.Stop(SIGTERM);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("cloud backup bench", Run); }
