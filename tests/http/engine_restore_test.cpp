/*
 * Tests backup and restore through the running engine, with a fake remote cloud on loopback and a
 * ledger database big enough to make the answers large. A backup is taken, the data is changed,
 * and a restore must bring the old data back under new revision numbers that the event stream
 * announces. Other tests feed the engine unusable cloud answers, and watch the folders that hold
 * copies for files others could read. The cloud's address reaches the engine through the
 * environment, so it is set before the process starts.
 */
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "lib/sqlite/sqlite_db.h"
#include "tests/support/event_stream_client.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr char kPassword[] = "restore pass";
constexpr char kUploadPath[] = "/api/suite/orvane-music/cloud-backup/upload";
constexpr char kDownloadPath[] = "/api/suite/orvane-music/cloud-backup/download/b-1";
// The sections whose revisions are compared around a restore; one that is absent from this list
// goes unchecked.
constexpr std::array<const char*, 6> kSections = {"settings", "catalog", "library", "playlists", "lyrics", "recent"};

// Returns -1 when the database can't be opened or queried, which keeps a failure apart from an
// empty table's 0. The statement is declared after the connection so that it is destroyed first.
int64_t CountRows(const std::string& database) {
    sqlite::Database db;
    sqlite::Statement count;
    if (!db.Open(database).ok || !count.Prepare(db, "SELECT count(*) FROM entries").ok ||
        count.Next() != sqlite::Statement::Step::Row)
        return -1;
    return count.ColumnInt64(0);
}

// The real program over a data folder with a ledger database, and a fake
// remote cloud on loopback.
class EngineRestoreTest : public ::testing::Test {
protected:
    // The configuration folder is moved into the test's own folder, so the engine does not touch
    // that of the person running the tests.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", folder_.Path("config").c_str(), 1);
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        folder_.Write("ui/music_seed.json", "[]");
        folder_.Write("data/orvane_integrations.json", R"({"notificationsEnabled":false})");
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("ORVANE_CLOUD_BACKUP_BASE");
    }

    // `rows` of 8 KiB each.
    void MakeLedger(int rows) {
        sqlite::Database db;
        ASSERT_TRUE(db.Open(folder_.Path("data/ledger.db")).ok);
        // The recursive query yields the numbers 1 to `rows`, one insert for each. Random payloads
        // don't compress, so the copies stay large even if they are packed: 1100 rows hold 1100 *
        // 8192 = 9,011,200 bytes.
        ASSERT_TRUE(db.Exec(("CREATE TABLE entries(id INTEGER PRIMARY KEY, payload BLOB);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(rows) + ") INSERT INTO entries(payload) SELECT randomblob(8192) FROM n;")
                                .c_str())
                        .ok);
    }
    void Start() {
        ::setenv("ORVANE_CLOUD_BACKUP_BASE", cloud_.Url("").c_str(), 1);
        // Files the engine should find at startup must be in place before this, and so must the
        // cloud address, since a process gets its environment when it starts.
        engine_ = std::make_unique<EngineProcess>(folder_, "--headless");
        ASSERT_FALSE(engine_->WaitForListeningLine().empty()) << engine_->Output();
    }
    HttpReply Post(const std::string& path, const std::string& body) {
        return HttpFetch(engine_->Port(), "POST", path, body);
    }
    // A negative ifRevision leaves the field out and saves unconditionally. With a revision given,
    // the engine answers 409 if the section has moved on, as a screen with an old copy would find.
    HttpReply SavePlaylists(const std::string& name, int64_t ifRevision = -1) {
        json::object body{{"section", "playlists"}, {"value", json::array{json::object{{"name", name}}}}};
        if (ifRevision >= 0) body["ifRevision"] = ifRevision;
        return Post("/api/state/put", JsonText(body));
    }
    // Falls back to an empty object when the answer is not a JSON object, so the helpers below
    // report missing values instead of crashing.
    json::object State() {
        const auto state = ParseJsonObject(HttpFetch(engine_->Port(), "GET", "/api/state").body);
        return state ? *state : json::object();
    }
    std::map<std::string, int64_t> Revisions() {
        std::map<std::string, int64_t> revisions;
        const json::object state = State();
        // A section without a revision is recorded as -1. Without any revisions object the map
        // stays empty, and a later at() throws and fails the test.
        if (const json::object* stored = GetObject(state, "revisions"))
            for (const char* section : kSections) revisions[section] = GetInt(*stored, section, -1);
        return revisions;
    }
    // An empty string stands for no playlist, or for a first entry that is not an object.
    std::string PlaylistName() {
        const json::object state = State();
        const json::array* playlists = GetArray(state, "playlists");
        return playlists && !playlists->empty() && playlists->front().is_object()
                   ? GetString(playlists->front().as_object(), "name")
                   : std::string();
    }
    std::vector<std::string> UpdatesFolder() const {
        std::vector<std::string> names;
        // The iterator throws if the folder does not exist, so this needs a folder that is already
        // there.
        for (const auto& entry : fs::directory_iterator(folder_.Path("updates")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ProgramFolder folder_;
    FakeWebServer cloud_;
    std::unique_ptr<EngineProcess> engine_;
};

// What the remote cloud gives back for a container file, with every "/" of
// the Base64 escaped as a PHP service writes it.
std::string CloudDownloadAnswer(const std::string& container) {
    std::string text = JsonText(json::object{{"ok", true}, {"backup_base64", Base64Encode(container)}});
    std::string escaped;
    // Replacing on the finished text is correct because only the Base64 value can contain a slash.
    // For example ab/c becomes ab\/c, which JSON parsers read back as ab/c, so the engine must
    // undo the escape before decoding.
    for (const char c : text) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
}

}  // namespace

// A container whose cloud answer is larger than any answer held in memory
// (16 MiB) goes up and comes back through files; and every kind of restore
// leaves every section with a revision above any handed out before, told to
// open screens, so that a screen's copy from before cannot be saved over it.
TEST_F(EngineRestoreTest, LargeCloudCopiesTravelAndEveryRestoreRaisesAndAnnouncesEverySection) {
    MakeLedger(1100);  // 8.8 MiB: the cloud's answer is about 21 MiB
    const int64_t rows = CountRows(folder_.Path("data/ledger.db"));
    Start();
    // Saved before the backup, this name is the mark by which a successful restore is recognised.
    ASSERT_EQ(SavePlaylists("Before").status, 200);
    cloud_.Answer(kUploadPath, {FakeAnswer::Kind::Fixed, 200, "application/json", R"({"ok":true,"id":"b-1"})"});
    const HttpReply run = Post("/api/orvane/backup/run-now", std::string(R"({"passphrase":")") + kPassword +
                                                                 R"(","uploadToCloud":true,"cloudEmail":" Owner@Shop.Example "})");
    ASSERT_EQ(run.status, 200) << run.body;
    const auto ran = ParseJsonObject(run.body);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(GetBool(*ran, "cloudSaved", false)) << run.body;
    const std::string archive = GetString(*ran, "localPath");
    // Read takes a path inside the program folder, while the reply gives the full one, so the
    // folder's part is cut off.
    const std::string container = folder_.Read(archive.substr(folder_.Base().size()));

    // The upload carries the container file's Base64, read from the file.
    const std::vector<std::string> uploads = cloud_.Bodies(kUploadPath);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_GE(uploads[0].size(), 2u);
    EXPECT_EQ(uploads[0].substr(uploads[0].size() - 2), "\r\n");
    const auto upload = ParseJsonObject(uploads[0]);
    ASSERT_TRUE(upload);
    // The address was sent with spaces around it and capitals in it; it must reach the cloud
    // trimmed and in lower case.
    EXPECT_EQ(GetString(*upload, "email"), "owner@shop.example");
    EXPECT_EQ(GetString(*upload, "filename"), fs::path(archive).filename().string());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of Base64 on a mismatch.
    EXPECT_TRUE(GetString(*upload, "backup_base64") == Base64Encode(container));
    // No section is saved between the backup and this point, so this is the revision a screen
    // would hold from the time of the backup.
    const int64_t revisionAtBackup = Revisions()["playlists"];

    cloud_.Answer(kDownloadPath, {FakeAnswer::Kind::Fixed, 200, "application/json", CloudDownloadAnswer(container)});
    // Guards the test itself: at 16 MiB (16,777,216 bytes) or less, the answer would no longer
    // exercise the path through files.
    ASSERT_GT(CloudDownloadAnswer(container).size(), 16u << 20);
    const std::string restoreFile = std::string(R"({"filePath":")") + archive + R"(","passphrase":")" + kPassword + "\"}";
    const std::string restoreUpload = std::string(R"({"dataBase64":")") + Base64Encode(container) +
                                      R"(","passphrase":")" + kPassword + "\"}";
    const std::string restoreCloud = std::string(R"({"backupId":"b-1","passphrase":")") + kPassword + "\"}";
    // The bodies are held by reference, so the strings above must outlive this table. The last two
    // entries share a route and differ only in whether the body names a file or carries the data.
    const struct {
        const char* kind;
        const char* path;
        const std::string& body;
    } restores[] = {
        {"remote cloud", "/api/orvane/backup/cloud/restore", restoreCloud},
        {"stored file", "/api/orvane/backup/restore", restoreFile},
        {"uploaded file", "/api/orvane/backup/restore", restoreUpload},
    };
    for (const auto& restore : restores) {
        // Two saves move the playlists past the revision they had at the backup. If that was 5 and
        // is now 7, a restore that simply brought back 5 would fail the check below, which wants 8
        // or more.
        ASSERT_EQ(SavePlaylists("After").status, 200);
        ASSERT_EQ(SavePlaylists("After again").status, 200);
        {
            // The inner block closes this connection before the restore has to replace the file.
            // Only 10 rows remain, so the full count afterwards can come only from the backup.
            sqlite::Database db;
            ASSERT_TRUE(db.Open(folder_.Path("data/ledger.db")).ok);
            ASSERT_TRUE(db.Exec("DELETE FROM entries WHERE id > 10;").ok);
        }
        const auto before = Revisions();
        EventStreamClient events(engine_->Port());
        // Seeing an event for a section proves that the stream is connected before the restore
        // begins, so its announcements can't be missed.
        ASSERT_TRUE(events.WaitFor("\"section\":\"recent\"")) << restore.kind;

        const HttpReply restored = Post(restore.path, restore.body);
        ASSERT_EQ(restored.status, 200) << restore.kind << ": " << restored.body;
        EXPECT_GE(GetInt(*ParseJsonObject(restored.body), "restoredFiles", 0), 2) << restored.body;
        EXPECT_EQ(CountRows(folder_.Path("data/ledger.db")), rows) << restore.kind;
        EXPECT_EQ(PlaylistName(), "Before") << restore.kind;

        const auto after = Revisions();
        for (const char* section : kSections) {
            EXPECT_GT(after.at(section), before.at(section)) << restore.kind << ": " << section;
            // The event must carry the new revision as well as the section, because events from
            // before the restore name the same sections.
            const std::string told =
                "\"section\":\"" + std::string(section) + "\",\"revision\":" + std::to_string(after.at(section));
            EXPECT_TRUE(events.WaitFor(told)) << restore.kind << ": " << told << " in " << events.Received();
        }
        // A screen that still holds a revision from before the restore cannot save over it.
        EXPECT_EQ(SavePlaylists("Stale", revisionAtBackup).status, 409) << restore.kind;
        // The latest revision from before the restore must be refused too, not just the one from
        // the time of the backup.
        EXPECT_EQ(SavePlaylists("Stale", before.at("playlists")).status, 409) << restore.kind;
        EXPECT_EQ(PlaylistName(), "Before") << restore.kind;
        // The text after << is evaluated only on failure, when the folder has at least one entry,
        // so front() is valid there.
        EXPECT_TRUE(UpdatesFolder().empty()) << restore.kind << ": " << UpdatesFolder().front();
    }
    engine_->Stop(SIGTERM);
}

TEST_F(EngineRestoreTest, CloudAnswersThatHoldNoContainerAreRefusedAndLeaveNothingBehind) {
    Start();
    // The rows go from the outside in: the service's own refusal, an answer of the wrong shape, a
    // blank copy, undecodable Base64, and Base64 whose content is no container. A single character
    // such as "A" carries only 6 bits, too few for one byte.
    const struct {
        const char* name;
        int serviceStatus;
        std::string serviceBody;
        int status;
        std::string error;  // "" : the service's body passed on as it is
    } cases[] = {
        {"refused by the service", 403, R"({"ok":false,"error":"Unknown vault."})", 403, ""},
        {"not JSON", 200, "<html>maintenance</html>", 502, "Could not read Remote Cloud backup."},
        {"not an object", 200, R"(["backup_base64"])", 502, "Could not read Remote Cloud backup."},
        {"no copy", 200, R"({"ok":true,"backup_base64":"  "})", 404, "Remote Cloud backup copy was empty."},
        {"not Base64", 200, R"({"ok":true,"backup_base64":"A"})", 422, "Uploaded backup file could not be decoded."},
        {"not a container", 200, R"({"ok":true,"backup_base64":"aGVsbG8="})", 403,
         "This file is not a valid Orvane backup copy."},
    };
    for (const auto& c : cases) {
        // Setting the same path again replaces the answer of the previous case, so one engine can
        // serve all of them.
        cloud_.Answer(kDownloadPath, {FakeAnswer::Kind::Fixed, c.serviceStatus, "application/json", c.serviceBody});
        const HttpReply reply =
            Post("/api/orvane/backup/cloud/restore", std::string(R"({"backupId":"b-1","passphrase":")") + kPassword + "\"}");
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        if (c.error.empty())
            EXPECT_EQ(reply.body, c.serviceBody) << c.name;
        else
            EXPECT_EQ(GetString(*ParseJsonObject(reply.body), "error"), c.error) << c.name << ": " << reply.body;
        EXPECT_TRUE(UpdatesFolder().empty()) << c.name;
    }
    engine_->Stop(SIGTERM);
}

namespace {

// Watches folders for new files and records every one that group or others
// could read at the moment it was seen.
class NewFileWatch {
public:
    explicit NewFileWatch(const std::vector<std::string>& folders) {
        // Files moved in are watched as well as created ones, since a file may be written
        // elsewhere and then renamed into the folder. Non-blocking mode keeps a read from hanging
        // the thread.
        descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const std::string& folder : folders)
            watches_[::inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_MOVED_TO)] = folder;
        // Started last because the thread uses the descriptor and the watch map. The map gets no
        // new folders after this, which is why it needs no lock.
        thread_ = std::thread([this] { Run(); });
    }
    // The flag comes first, then the join, then the close: the thread may still be polling the
    // descriptor and notices the flag within about 50 ms.
    ~NewFileWatch() {
        stop_ = true;
        thread_.join();
        ::close(descriptor_);
    }
    // Opens nothing: it returns a copy of the paths found readable by others, taken under the lock
    // because the thread may still be adding to it.
    std::vector<std::string> Open() {
        std::lock_guard guard(lock_);
        return open_;
    }
    int Seen() const { return seen_; }

private:
    void Run() {
        // Aligned for inotify_event because the bytes are read in place as such records.
        alignas(inotify_event) char buffer[65536];
        while (!stop_) {
            pollfd entry{descriptor_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
            // Records vary in length: a fixed part plus `len` bytes of name. The position moves on
            // before any skip, so a skipped record can't be read again, and a failed read (-1)
            // never enters the loop.
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // A record without a name is not about a file in the folder.
                if (event->len == 0) continue;
                const std::string path = watches_[event->wd] + "/" + event->name;
                struct stat info {};
                // A file that is gone again before this call is not counted, so Seen() can be
                // lower than the number of files created.
                if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                ++seen_;
                // Keeps the bits for group and others: 0644 & 077 is 044 and gets recorded, while
                // 0600 & 077 is 0 and passes.
                if ((info.st_mode & 077) == 0) continue;
                std::lock_guard guard(lock_);
                open_.push_back(path);
            }
        }
    }

    int descriptor_ = -1;
    std::map<int, std::string> watches_;
    std::atomic<bool> stop_{false};
    std::atomic<int> seen_{0};
    std::mutex lock_;
    std::vector<std::string> open_;
    std::thread thread_;
};

// A missing file gives 0, which fails the comparisons with 0600 and 0700 without a separate check.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

// No readable plain copy of the records: the folders that hold copies are
// private from the start, and every file the engine creates there during a
// backup run and a restore (SQLite's own copies and journals included) is
// private from its creation.
TEST_F(EngineRestoreTest, CopiesOfTheRecordsAreNeverReadableByOthers) {
    MakeLedger(600);
    for (const char* folder : {"updates", "backups"}) {
        // The modes are set explicitly after creation because the umask would otherwise affect
        // them. Both the folders and the files in them start out readable by others, so the checks
        // after the start show that the engine itself tightened them.
        fs::create_directories(folder_.Path(folder));
        ::chmod(folder_.Path(folder).c_str(), 0755);
        folder_.Write(std::string(folder) + "/left.txt", "older file");
        ::chmod(folder_.Path(std::string(folder) + "/left.txt").c_str(), 0644);
    }
    Start();
    for (const char* folder : {"updates", "backups"}) {
        EXPECT_EQ(ModeOf(folder_.Path(folder)), 0700u) << folder;
        EXPECT_EQ(ModeOf(folder_.Path(std::string(folder) + "/left.txt")), 0600u) << folder;
    }

    // Created after the engine is up, so it sees only the files of the backup and the restore and
    // not those of the startup.
    NewFileWatch watch({folder_.Path("updates"), folder_.Path("backups")});
    const HttpReply run = Post("/api/orvane/backup/run-now", std::string(R"({"passphrase":")") + kPassword + "\"}");
    ASSERT_EQ(run.status, 200) << run.body;
    const std::string archive = GetString(*ParseJsonObject(run.body), "localPath");
    const HttpReply restored =
        Post("/api/orvane/backup/restore", std::string(R"({"filePath":")") + archive + R"(","passphrase":")" + kPassword + "\"}");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_GT(watch.Seen(), 3);  // the watch did see the run's and the restore's files
    // Adds one failure for each path, so a single run names every file that was exposed.
    for (const std::string& path : watch.Open()) ADD_FAILURE() << path << " was readable by others";
    EXPECT_EQ(ModeOf(archive), 0600u);
    engine_->Stop(SIGTERM);
}
