/*
 * Kills the installed engine with SIGKILL during a backup or a restore, starts it again on the
 * same folder and checks that archives, databases and JSON documents are whole. The long request
 * runs on a second thread while the test polls the folder for a temporary name that shows the work
 * has begun. After the kill the test waits for that thread before it starts the next engine.
 * ExpectNothingHalfWritten asks the new engine for its list of archives, but opens the files
 * itself. Each test ends with a run or restore that must succeed.
 */
#include "lib/json/json_reader.h"
#include "lib/sqlite/sqlite_db.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"
#include "workspace/backup/backup_container.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Pasted into the JSON request bodies without escaping, so it must hold no quote or backslash.
constexpr char kPassword[] = "kill nine";

// The real program over a data folder with a database large enough that a
// backup or a restore takes a while, killed with SIGKILL in the middle.
class EngineBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", folder_.Path("config").c_str(), 1);
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        folder_.Write("ui/music_seed.json", "[]");
        folder_.Write("data/orvane_integrations.json", R"({"notificationsEnabled":false})");
        folder_.Write("data/orvane_business.json", R"({"businessName":"Before"})");
        sqlite::Database db;
        ASSERT_TRUE(db.Open(folder_.Path("data/ledger.db")).ok);
        // The recursive query counts to 1200 and stores 8192 random bytes for each number, about
        // 9.8 MB in all. Random bytes hardly compress, so the archive stays about as large.
        ASSERT_TRUE(db.Exec("CREATE TABLE entries(id INTEGER PRIMARY KEY, payload BLOB);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)"
                            " INSERT INTO entries(payload) SELECT randomblob(8192) FROM n;")
                        .ok);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // EXPECT is used because ASSERT needs a function that returns void. In "engine = Start()" the
    // new process starts before the old object is destroyed, so callers stop the old engine first.
    std::unique_ptr<EngineProcess> Start() {
        auto engine = std::make_unique<EngineProcess>(folder_, "--headless");
        EXPECT_FALSE(engine->WaitForListeningLine().empty()) << engine->Output();
        return engine;
    }
    // True once a file whose name contains `piece` exists in the folder.
    bool Appeared(const std::string& relative, const std::string& piece) {
        // With the error code, a folder that does not exist yet counts as "not there" instead of
        // throwing. The same holds for an error during the walk.
        std::error_code error;
        for (fs::directory_iterator entry(folder_.Path(relative), error), end; !error && entry != end;
             entry.increment(error))
            if (entry->path().filename().string().find(piece) != std::string::npos) return true;
        return false;
    }
    bool WaitFor(const std::string& relative, const std::string& piece) {
        // 3000 rounds of 5 ms give at least 15 seconds. The short pause matters because the file
        // looked for may exist only briefly.
        for (int i = 0; i < 3000; ++i) {
            if (Appeared(relative, piece)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Every archive the status lists opens with the password; every database is whole.
    void ExpectNothingHalfWritten(uint16_t port) {
        const auto status = ParseJsonObject(HttpFetch(port, "GET", "/api/orvane/backup/status").body);
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(status);
        for (const auto& entry : status->at("backups").as_array()) {
            const auto text = ReadFile(GetString(entry.as_object(), "fullPath"));
            EXPECT_TRUE(OpenBackupContainer(text, kPassword).status.ok) << GetString(entry.as_object(), "fileName");
        }
        for (const char* name : {"data/ledger.db", "data/orvane_music.sqlite3"}) {
            sqlite::Database db;
            ASSERT_TRUE(db.Open(folder_.Path(name)).ok);
            sqlite::Statement check;
            // SQLite answers with the single row "ok" for a sound database and with descriptions
            // of the damage otherwise, so the first row is enough.
            ASSERT_TRUE(check.Prepare(db, "PRAGMA integrity_check").ok);
            ASSERT_EQ(check.Next(), sqlite::Statement::Step::Row);
            EXPECT_EQ(check.ColumnText(0), "ok") << name;
        }
        for (const auto& entry : fs::directory_iterator(folder_.Path("data")))
            if (entry.path().extension() == ".json")
                EXPECT_TRUE(ParseJson(ReadFile(entry.path().string()))) << entry.path();
    }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ProgramFolder folder_;
};

}  // namespace

TEST_F(EngineBackupTest, AKilledRunLeavesNoHalfWrittenArchiveListed) {
    auto engine = Start();
    const uint16_t port = engine->Port();
    // Without launch::async the call could be put off until wait(), and no backup would be running
    // when the kill comes. The port is copied, so the thread does not touch the engine object.
    auto run = std::async(std::launch::async, [port] {
        return HttpFetch(port, "POST", "/api/orvane/backup/run-now", std::string(R"({"passphrase":")") + kPassword + "\"}");
    });
    // Killed while the container is being written beside its final name.
    ASSERT_TRUE(WaitFor("backups", ".tmp")) << "the run never reached its second pass";
    engine->Stop(SIGKILL);
    // Only the end of the request matters here; the reply of a killed engine is not looked at.
    run.wait();

    engine = Start();
    ExpectNothingHalfWritten(engine->Port());
    EXPECT_FALSE(Appeared("backups", ".tmp")) << "the start-up sweep removes the unfinished file";
    EXPECT_FALSE(Appeared("updates", ".tmp"));
    // A run after the crash completes as usual.
    const HttpReply again = HttpFetch(engine->Port(), "POST", "/api/orvane/backup/run-now",
                                      std::string(R"({"passphrase":")") + kPassword + "\"}");
    EXPECT_EQ(again.status, 200) << again.body;
    ExpectNothingHalfWritten(engine->Port());
}

TEST_F(EngineBackupTest, AKilledRestoreLeavesWholeDatabasesAndDocuments) {
    auto engine = Start();
    const HttpReply made = HttpFetch(engine->Port(), "POST", "/api/orvane/backup/run-now",
                                     std::string(R"({"passphrase":")") + kPassword + "\"}");
    ASSERT_EQ(made.status, 200) << made.body;
    // The archive was made while the document still said "Before" from SetUp. It is changed to
    // "After" next, so its text tells whether a restore has replaced it.
    const std::string archive = GetString(*ParseJsonObject(made.body), "localPath");

    // Killed while the archive is checked: nothing in the data folder has changed.
    folder_.Write("data/orvane_business.json", R"({"businessName":"After"})");
    const std::string restoreBody = R"({"filePath":")" + archive + "\"}";
    uint16_t port = engine->Port();
    auto restore = std::async(std::launch::async, [port, restoreBody] {
        return HttpFetch(port, "POST", "/api/orvane/backup/restore", restoreBody);
    });
    ASSERT_TRUE(WaitFor("updates", "restore_"));
    engine->Stop(SIGKILL);
    restore.wait();
    EXPECT_EQ(folder_.Read("data/orvane_business.json"), R"({"businessName":"After"})");

    // Killed at later and later moments: whatever was reached, every file is whole.
    for (const auto delay : {100ms, 300ms, 700ms}) {
        engine = Start();
        port = engine->Port();
        restore = std::async(std::launch::async, [port, restoreBody] {
            return HttpFetch(port, "POST", "/api/orvane/backup/restore", restoreBody);
        });
        ASSERT_TRUE(WaitFor("updates", "restore_"));
        // The delay counts from the moment the restore_ name appears, not from the request. If the
        // restore is already done by then, the same checks must still hold.
        std::this_thread::sleep_for(delay);
        engine->Stop(SIGKILL);
        restore.wait();
        // This start has to clear the restore_ leftovers, which are looked for only once the
        // engine is listening.
        engine = Start();
        ExpectNothingHalfWritten(engine->Port());
        EXPECT_FALSE(Appeared("updates", "restore_")) << "decrypted copies do not outlive the crash";
        engine->Stop(SIGKILL);
    }
    engine = Start();
    const HttpReply restored = HttpFetch(engine->Port(), "POST", "/api/orvane/backup/restore", restoreBody);
    EXPECT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(folder_.Read("data/orvane_business.json").find("After"), std::string::npos);
}
