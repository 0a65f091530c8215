/*
 * Drives the backup endpoints of a workspace started on a throwaway folder and checks three things
 * after a request: the JSON reply, the files on disk and the records seen through a database
 * connection that stays open. The base fixture prepares the data before it starts the workspace,
 * and its helpers post requests, read the saved settings back and condense the data folder into
 * one comparable string. Refusal tests compare that string before and after, while restore tests
 * change the data first and expect the old string again. Archives that a normal run would not
 * produce are built by hand and sealed with the real container code. The cloud fixture puts two
 * fake web servers behind environment variables, which must be set before the workspace starts.
 */
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_writer.h"
#include "lib/sqlite/sqlite_db.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_container.h"
#include "workspace/backup/backup_run.h"
#include "workspace/backup/cloud_backup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Shared by the default run request and the hand-sealed containers, so an archive made directly in
// a test opens with the same password that a run has stored.
constexpr char kPassword[] = "river stone";

// The workspace over a data folder holding a live WAL database (its last
// changes not yet checkpointed) and three documents; the per-user key lives
// in the test folder.
class BackupTest : public WorkspaceServiceFixture {
protected:
    // The order matters: the configuration folder must be redirected before the workspace starts,
    // or the key would land outside the test folder, and the data must exist by then too.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", folder_.Path("config").c_str(), 1);
        fs::create_directories(AppPath("data"));
        WriteApp("data/orvane_integrations.json", R"({"notificationsEnabled":false})");
        WriteApp("data/orvane_business.json", R"({"name":"Kiosk One"})");
        WriteApp("data/orvane_customers.json", R"([{"name":"Amina"}])");
        ASSERT_TRUE(db_.Open(AppPath("data/orvane_music.sqlite3")).ok);
        // With automatic checkpoints off and this connection open, the table and its rows stay in
        // the write-ahead log. A backup that copied just the main database file would miss them.
        Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
             "CREATE TABLE tracks(id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT);"
             "INSERT INTO tracks(title) VALUES ('Malaika'),('Jambo');");
        StartWorkspace();
    }
    // The variable stays set until the base tear-down has finished, so nothing that runs during it
    // sees a different configuration folder.
    void TearDown() override {
        WorkspaceServiceFixture::TearDown();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // ASSERT_TRUE returns from this helper alone, so after failed SQL the calling test is marked
    // as failed but goes on running.
    void Exec(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql.c_str()).ok) << db_.LastError(); }
    // Joins the titles with commas, such as "Malaika,Jambo". On an empty table group_concat still
    // yields one row, holding NULL, and the tests expect that to read as an empty string.
    std::string Titles() {
        sqlite::Statement statement;
        EXPECT_TRUE(statement.Prepare(db_, "SELECT group_concat(title, ',') FROM tracks").ok);
        return statement.Next() == sqlite::Statement::Step::Row ? std::string(statement.ColumnText(0)) : "";
    }

    // A wrong status is reported without stopping, and the body is parsed and returned either way,
    // so callers can check the error text of an expected refusal with the same helper.
    json::object PostJson(const std::string& target, const json::object& body, int expectedStatus = 200) {
        const HttpReply reply = Post(target, JsonText(body));
        EXPECT_EQ(reply.status, expectedStatus) << target << " " << reply.body.substr(0, 300);
        return ParseObject(reply.body);
    }
    // A body passed in replaces the default one completely. RunNow({}) therefore sends no
    // password, and the run has to use the stored one.
    json::object RunNow(const json::object& body = {{"passphrase", kPassword}}) {
        return PostJson("/api/orvane/backup/run-now", body);
    }
    // Reads the file afresh at each call, so it shows what was really saved, including fields such
    // as the protected password that the endpoints hold back.
    json::object StoredConfig() { return ParseObject(folder_.Read("app/data/orvane_backup_config.json")); }
    // Sorted because directory_iterator gives no fixed order, which lets callers compare against a
    // literal list. A folder that does not exist makes the iterator throw, so callers check first
    // where that can happen.
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What a restore must leave as it found: the records and every data file.
    std::string DataState() {
        // The settings file counts as data here, so a "before" value has to be taken after the run
        // or request that saves the settings. Notifications are left out because backup activity
        // itself adds to them.
        std::string state = Titles();
        for (const std::string& name : Names(AppPath("data")))
            if (name.ends_with(".json") && name != "orvane_notifications.json")
                state += "|" + name + "=" + folder_.Read("app/data/" + name);
        return state;
    }

    // Stays open during the whole test, so restored records must become visible to a connection
    // that was opened before the restore.
    sqlite::Database db_;
};

// A value of another type becomes a marked text instead of an exception, so the comparison fails
// and prints what actually came.
std::string Text(const json::value& value) {
    return value.is_string() ? std::string(value.as_string()) : "<not a string: " + JsonText(value) + ">";
}

// The entries are pasted in unescaped, so callers pass ready JSON objects joined by commas. An
// empty text gives an empty but valid array.
std::string ArchiveWith(const std::string& files, const std::string& slug = "orvane-music") {
    return R"({"magic":"ORVANE_BACKUP_ARCHIVE_V1","appSlug":")" + slug +
           R"(","appName":"x","version":"1.2.0","createdAt":"2026-01-02 03:04:05","machineId":"OVM-1","files":[)" +
           files + "]}";
}

// Without a digest given, the true one is computed and the entry is intact. A caller passes its
// own digest to imitate damaged content. The name goes through JSON quoting, so backslashes in it
// survive.
std::string Entry(const std::string& name, const std::string& content, std::string sha = "") {
    if (sha.empty()) sha = Sha256Hex(content);
    return R"({"name":)" + JsonQuote(name) + R"(,"kind":"json","size":)" + std::to_string(content.size()) +
           R"(,"sha256":")" + sha + R"(","dataBase64":")" + Base64Encode(content) + "\"}";
}

}  // namespace

TEST_F(BackupTest, SettingsAreCheckedClampedAndKeepThePasswordProtectedAndUnseen) {
    // "abc" has three characters, one short of the minimum. The refusal must come before saving,
    // so no settings file may appear.
    json::object answer = PostJson("/api/orvane/backup/config", {{"enabled", true}, {"passphrase", "abc"}}, 422);
    EXPECT_EQ(answer["error"], "Set a backup password (at least 4 characters) before turning on automatic backups.");
    EXPECT_FALSE(fs::exists(AppPath("data/orvane_backup_config.json")));

    // Taken before the request, so the due time must lie between this moment plus 86400 seconds,
    // one day, and the time after the request plus one day. A clock tick in between does no harm.
    const int64_t before = UnixNow();
    // Each odd value has its own outcome: the unknown interval falls back to daily, a count of 1
    // is raised to 3, and the address is trimmed and put in lower case.
    answer = PostJson("/api/orvane/backup/config", {{"enabled", true},
                                                    {"passphrase", "  abcd  "},
                                                    {"interval", " Monthly "},
                                                    {"keepCount", 1},
                                                    {"cloudEmail", " Owner@Example.COM "}});
    const json::object& config = answer["config"].as_object();
    EXPECT_EQ(config.at("interval"), "daily");
    EXPECT_EQ(config.at("keepCount"), 3);
    EXPECT_EQ(config.at("cloudEmail"), "owner@example.com");
    EXPECT_EQ(config.at("passphraseConfigured"), true);
    // No folder was sent, so this is the default one, beside the data folder.
    EXPECT_EQ(Text(config.at("localFolder")), AppPath("backups"));
    EXPECT_FALSE(GetString(config, "nextBackupAt").empty());
    const int64_t next = GetInt(StoredConfig(), "nextBackupEpoch", 0);
    EXPECT_GE(next, before + 86400);
    EXPECT_LE(next, UnixNow() + 86400);

    // A count of 1000 is cut to 365, so together with the request above both ends of the range are
    // covered. "hourly" is an accepted interval and is kept as sent.
    PostJson("/api/orvane/backup/config", {{"keepCount", 1000}, {"passphrase", "   "}, {"interval", "hourly"}});
    json::object stored = StoredConfig();
    EXPECT_EQ(stored["keepCount"], 365);
    EXPECT_EQ(stored["interval"], "hourly");
    // The prefix tells a protected password from a plain one, which the settings file may also
    // hold, as the last part of this test shows.
    const std::string protectedForm = GetString(stored, "passphrase");
    EXPECT_TRUE(protectedForm.starts_with("ovdp1:")) << protectedForm;

    // The password is never shown, and the blank one kept the stored password.
    const HttpReply status = Get("/api/orvane/backup/status");
    EXPECT_EQ(status.body.find("abcd"), std::string::npos);
    EXPECT_EQ(folder_.Read("app/data/orvane_backup_config.json").find("abcd"), std::string::npos);
    EXPECT_EQ(ParseObject(status.body)["config"].at("passphraseConfigured"), true);
    struct stat key {};
    ASSERT_EQ(::stat(folder_.Path("config/orvane/data_protection.key").c_str(), &key), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner and nothing for others.
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    // A plain password left by an older version still works and is protected at the next save.
    WriteApp("data/orvane_backup_config.json", R"({"passphrase":"plain-old","enabled":false})");
    // The request carries no password, so the run can succeed only by reading the plain one from
    // the file. Automatic backups being off does not stop a run asked for by hand.
    EXPECT_EQ(RunNow({}).at("status"), "ok");
    EXPECT_TRUE(GetString(StoredConfig(), "passphrase").starts_with("ovdp1:"));
    EXPECT_EQ(folder_.Read("app/data/orvane_backup_config.json").find("plain-old"), std::string::npos);
}

TEST_F(BackupTest, ABackupRunIsVerifiedListedAndRestoresRecordsAndDocuments) {
    json::object run = RunNow();
    EXPECT_EQ(run["status"], "ok");
    EXPECT_EQ(run["packedFiles"], 4);  // the database, business, customers, integrations
    const std::string fileName = GetString(run, "fileName");
    EXPECT_TRUE(fileName.starts_with("orvane-music_") && fileName.ends_with(".orvbkp")) << fileName;
    EXPECT_EQ(Text(run["message"]), "Backup saved safely on this device (" + fileName + ").");
    EXPECT_EQ(Text(run["localPath"]), AppPath("backups/" + fileName));
    EXPECT_EQ(run["sizeBytes"], static_cast<int64_t>(fs::file_size(AppPath("backups/" + fileName))));
    EXPECT_FALSE(run.contains("dataBase64"));
    EXPECT_EQ(Names(AppPath("backups")), std::vector<std::string>{fileName});
    EXPECT_EQ(Names(AppPath("updates")), std::vector<std::string>{}) << "no temporary file is left";
    // The password given is stored for the scheduled runs.
    EXPECT_EQ(GetString(StoredConfig(), "lastBackupStatus"), "ok");
    // Opens the saved file with the container code itself, which shows that the given password
    // unlocks what is on disk, independently of the restore endpoint.
    const OpenedContainer opened =
        OpenBackupContainer(folder_.Read("app/backups/" + fileName), kPassword);
    ASSERT_TRUE(opened.status.ok);

    const json::object status = ParseObject(Get("/api/orvane/backup/status").body);
    const json::array& backups = status.at("backups").as_array();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(Text(backups[0].at("fullPath")), AppPath("backups/" + fileName));
    EXPECT_EQ(backups[0].at("location"), "On This Device");
    EXPECT_EQ(backups[0].at("matchesApp"), true);

    // Taken after the run, because the run has saved the settings and they are part of this state.
    const std::string before = DataState();
    Exec("DELETE FROM tracks; INSERT INTO tracks(title) VALUES ('Later');");
    WriteApp("data/orvane_business.json", R"({"name":"Changed"})");
    // One document is changed and another removed, so the restore must both overwrite and create
    // files.
    fs::remove(AppPath("data/orvane_customers.json"));
    // Makes sure the changes took effect; otherwise finding the old state after the restore would
    // prove nothing.
    ASSERT_NE(DataState(), before);

    // Sends the path alone, so the archive must be unlocked with the password that the run stored.
    json::object restored = PostJson("/api/orvane/backup/restore", {{"filePath", AppPath("backups/" + fileName)}});
    EXPECT_EQ(restored["restoredFiles"], 4);
    EXPECT_EQ(restored["backupVersion"], "1.2.0");
    EXPECT_EQ(Text(restored["message"]), "Backup (" + GetString(restored, "backupCreatedAt") + ") restored safely!");
    EXPECT_EQ(DataState(), before) << "the open connection sees the restored records";
    EXPECT_TRUE(fs::exists(AppPath("data/orvane_music.sqlite3.pre_restore.bak")));
    EXPECT_EQ(Names(AppPath("updates")), std::vector<std::string>{});

    // The same archive downloaded as Base64 and uploaded back, with the stored password.
    const json::object download = ParseObject(Get("/api/orvane/backup/download?file=" + fileName).body);
    EXPECT_EQ(download.at("sizeBytes"), run["sizeBytes"]);
    Exec("DELETE FROM tracks;");
    restored = PostJson("/api/orvane/backup/restore", {{"dataBase64", download.at("dataBase64")}});
    EXPECT_EQ(restored["restoredFiles"], 4);
    EXPECT_EQ(DataState(), before);
}

TEST_F(BackupTest, RefusedRestoresChangeNothing) {
    const std::string good = GetString(RunNow(), "localPath");
    // localPath is absolute, while the folder helper reads relative to the test folder, so just
    // the file name is taken from it.
    const std::string container = folder_.Read("app/backups/" + fs::path(good).filename().string());
    std::string flipped = container;
    // The replacement is sure to differ from the byte it replaces: '0' becomes '1' and anything
    // else becomes '0'.
    flipped[container.size() / 2] = flipped[container.size() / 2] == '0' ? '1' : '0';
    // Sealing bad content properly lets a case get past the unlocking step, so the refusal has to
    // come from the checks on the archive inside.
    const auto sealed = [](const std::string& archive) { return SealBackupContainer(archive, kPassword); };
    const auto upload = [](const std::string& text) { return json::value(Base64Encode(text)); };

    // An intact entry that would change the business name. In the checksum case it stands before
    // the damaged one, so the state stays equal only if the digests are checked before the first
    // file is written.
    const std::string okDoc = Entry("orvane_business.json", R"({"name":"From backup"})");
    // One refused request: a label for failure messages, the body to post, and the exact status
    // and error text expected.
    struct Case {
        const char* what;
        json::object body;
        int status;
        const char* error;
    };
    // Files that cannot be unlocked are answered with 403, a missing path with 404, and
    // undecodable uploads or unusable contents with 422. A lone "Q" is not Base64, since one
    // character carries six bits and cannot fill a byte. The foreign application's name comes back
    // in lower case, "Orvane-POS" as "orvane-pos".
    const Case cases[] = {
        {"wrong password", {{"filePath", good}, {"passphrase", "not it"}}, 403, kWrongPasswordReason},
        {"a flipped byte", {{"dataBase64", upload(flipped)}}, 403, kWrongPasswordReason},
        {"a truncated file", {{"dataBase64", upload(container.substr(0, 100))}}, 403, kIncompleteReason},
        {"not a container", {{"dataBase64", upload("PK\x03\x04 a zip file")}}, 403, kNotABackupReason},
        {"not Base64", {{"dataBase64", "Q"}}, 422, "Uploaded backup file could not be decoded."},
        {"missing file", {{"filePath", AppPath("backups/none.orvbkp")}}, 404,
         "Selected backup archive file could not be read from folder."},
        {"nothing chosen", {}, 422, "Select a saved backup from the list or choose a backup file to restore."},
        {"not JSON inside", {{"dataBase64", upload(sealed("not json"))}}, 422,
         "This file is not a valid Orvane backup copy."},
        {"another magic", {{"dataBase64", upload(sealed(R"({"magic":"V2","files":[]})"))}}, 422,
         "Unsupported backup archive version."},
        {"another application", {{"dataBase64", upload(sealed(ArchiveWith(okDoc, "Orvane-POS")))}}, 422,
         "This backup belongs to 'orvane-pos' and cannot be restored into 'orvane-music'."},
        {"no files array", {{"dataBase64", upload(sealed(R"({"magic":"ORVANE_BACKUP_ARCHIVE_V1","files":{}})"))}}, 422,
         "Backup archive contains no restorable files."},
        {"one checksum wrong",
         {{"dataBase64", upload(sealed(ArchiveWith(okDoc + "," + Entry("orvane_customers.json", "[]", std::string(64, 'a')))))}},
         422, "Backup file appears damaged or incomplete (orvane_customers.json)."},
    };
    // Taken after the run, which wrote the settings file, and compared again after each case, so a
    // change is blamed on the request that made it.
    const std::string before = DataState();
    for (const Case& test : cases) {
        json::object body = test.body;
        // Only the wrong-password case brings its own password. The case with nothing chosen gets
        // one too, so its error is about the missing archive and not about a missing password.
        if (!body.contains("passphrase")) body["passphrase"] = kPassword;
        const json::object answer = PostJson("/api/orvane/backup/restore", body, test.status);
        EXPECT_EQ(GetString(answer, "error"), test.error) << test.what;
        EXPECT_EQ(DataState(), before) << test.what;
    }
    EXPECT_EQ(Names(AppPath("updates")), std::vector<std::string>{});

    // Without any password, given or stored.
    fs::remove(AppPath("data/orvane_backup_config.json"));
    // Removing the settings file took the stored password with it, so the path of a good archive
    // is no longer enough.
    EXPECT_EQ(PostJson("/api/orvane/backup/restore", {{"filePath", good}}, 422)["error"],
              "Enter your backup password to unlock and restore this backup.");
}

TEST_F(BackupTest, EntriesAreWrittenUnderTheirFileNameOnlyAndNeverTheBackupSettings) {
    // Five entries, two restored. Folder parts are cut off at both kinds of slash, so
    // "/etc/orvane_extra.json" lands in the data folder as "orvane_extra.json". The helper marks
    // each entry as kind "json", yet readme.txt is still skipped, so that mark alone does not
    // admit a file.
    const std::string archive = ArchiveWith(
        Entry("../escape.json", "{}") + "," + Entry("/etc/orvane_extra.json", R"({"a":1})") + "," +
        Entry("data\\orvane_other.json", R"({"b":2})") + "," + Entry("orvane_backup_config.json", R"({"x":1})") +
        "," + Entry("readme.txt", "text"), "");
    const json::object answer = PostJson("/api/orvane/backup/restore",
                                         {{"dataBase64", Base64Encode(SealBackupContainer(archive, kPassword))},
                                          {"passphrase", kPassword}});
    EXPECT_EQ(answer.at("restoredFiles"), 2);
    EXPECT_EQ(folder_.Read("app/data/orvane_extra.json"), R"({"a":1})");
    EXPECT_EQ(folder_.Read("app/data/orvane_other.json"), R"({"b":2})");
    EXPECT_FALSE(fs::exists(AppPath("escape.json")));
    EXPECT_FALSE(fs::exists(AppPath("data/escape.json")));
    EXPECT_FALSE(fs::exists(AppPath("data/orvane_backup_config.json")));
    EXPECT_FALSE(fs::exists(AppPath("data/readme.txt")));

    // An empty files array is a valid archive that restores nothing and answers 200, whereas files
    // given as an object is refused with 422.
    const json::object empty = PostJson(
        "/api/orvane/backup/restore",
        {{"dataBase64", Base64Encode(SealBackupContainer(ArchiveWith(""), kPassword))}, {"passphrase", kPassword}});
    EXPECT_EQ(empty.at("restoredFiles"), 0);
}

TEST_F(BackupTest, DownloadsNameOnlyArchivesOfTheBackupFolders) {
    // The second folder is saved in the settings before it exists, and the request must still
    // succeed.
    PostJson("/api/orvane/backup/config", {{"networkFolder", AppPath("drive")}});
    fs::create_directories(AppPath("drive"));
    // The same name with different content in both folders makes it visible which copy was served.
    WriteApp("backups/orvane-music_20240101_000000.orvbkp", "device copy");
    WriteApp("drive/orvane-music_20240101_000000.orvbkp", "drive copy");
    WriteApp("drive/only-here.orvbkp", "only on the drive");
    WriteApp("data/secret.orvbkp.json", "{}");
    // Returns the decoded bytes for a 200 and the error text otherwise, with "?" standing for
    // undecodable Base64. The query is appended as it is, so callers do their own
    // percent-encoding.
    const auto download = [&](const std::string& query, int status) {
        const HttpReply reply = Get("/api/orvane/backup/download?" + query);
        EXPECT_EQ(reply.status, status) << query << " " << reply.body;
        const json::object answer = ParseObject(reply.body);
        const auto bytes = Base64Decode(GetString(answer, "dataBase64"));
        return status == 200 ? bytes.value_or("?") : GetString(answer, "error");
    };
    // With no source named, the device copy wins over the drive copy of the same name. Naming the
    // source picks the other one, and a file found in just one folder needs no source.
    EXPECT_EQ(download("file=orvane-music_20240101_000000.orvbkp", 200), "device copy");
    EXPECT_EQ(download("file=orvane-music_20240101_000000.orvbkp&source=Your%20Drive%20/%20Shared%20Folder&", 200),
              "drive copy");
    EXPECT_EQ(download("file=only-here.orvbkp", 200), "only on the drive");
    EXPECT_EQ(download("file=../data/secret.orvbkp.json", 422), "Invalid backup filename.");
    // Decodes to "../backups/x.orvbkp". The extension is right and no such file exists, so a 422
    // instead of a 404 shows that the decoded name is checked before the disk is searched.
    EXPECT_EQ(download("file=%2e%2e%2fbackups%2fx.orvbkp", 422), "Invalid backup filename.");
    EXPECT_EQ(download("file=orvane_business.json", 422), "Invalid backup filename.");
    EXPECT_EQ(download("file=missing.orvbkp", 404), "Backup archive file not found on disk.");
}

TEST_F(BackupTest, RunsKeepTheNewestOwnArchivesAndNeverTouchOtherApplications) {
    PostJson("/api/orvane/backup/config", {{"keepCount", 3}});
    // Five archives of this application, one with its name in capitals, two of another application
    // and a text file that merely starts with the same name.
    for (const char* name : {"orvane-music_20200101_000000.orvbkp", "orvane-music_20200102_000000.orvbkp",
                             "ORVANE-MUSIC_20200103_000000.orvbkp", "orvane-music_20200104_000000.orvbkp",
                             "orvane-music_20200105_000000.orvbkp", "orvane-pos_20190101_000000.orvbkp",
                             "orvane-pos_20190102_000000.orvbkp", "orvane-music-notes.txt"})
        WriteApp(std::string("backups/") + name, "old");
    const std::string fileName = GetString(RunNow(), "fileName");
    // The run makes six own archives and three may stay: the new one and those of 5 and 4 January.
    // The capitalised one of 3 January goes as well, so ownership ignores case, while the other
    // application's older files remain.
    EXPECT_EQ(Names(AppPath("backups")),
              (std::vector<std::string>{"orvane-music-notes.txt", "orvane-music_20200104_000000.orvbkp",
                                        "orvane-music_20200105_000000.orvbkp", fileName,
                                        "orvane-pos_20190101_000000.orvbkp", "orvane-pos_20190102_000000.orvbkp"}));
    // Copied, because the parsed object is a temporary that is gone after this line.
    const json::array backups = ParseObject(Get("/api/orvane/backup/status").body).at("backups").as_array();
    ASSERT_EQ(backups.size(), 5u);
    // Three own archives and two foreign ones are listed, without the text file. The foreign one
    // comes first despite its older date, which fits descending names and not dates.
    EXPECT_EQ(backups[0].at("fileName"), "orvane-pos_20190102_000000.orvbkp");
    EXPECT_EQ(backups[0].at("matchesApp"), false);
}

// The time is passed to the schedule check as an argument, so the test can jump days ahead without
// waiting.
TEST_F(BackupTest, TheSchedulerRunsDueBackupsAndMovesTheScheduleOn) {
    PostJson("/api/orvane/backup/config", {{"enabled", true}, {"interval", "6hours"}, {"passphrase", kPassword}});
    const int64_t now = UnixNow();
    CheckBackupSchedule(*manager_, now);  // due one interval from the save: not yet
    // Both a missing folder and an empty one mean that no backup was made; the existence check
    // comes first because listing a missing folder throws.
    EXPECT_FALSE(fs::exists(AppPath("backups")) && !Names(AppPath("backups")).empty());

    json::object config = StoredConfig();
    // Zero lies in the past, so an enabled schedule is due at once. The next check must pick this
    // up from the edited file.
    config["nextBackupEpoch"] = 0;
    WriteApp("data/orvane_backup_config.json", JsonText(config));
    CheckBackupSchedule(*manager_, now);
    ASSERT_EQ(Names(AppPath("backups")).size(), 1u);
    config = StoredConfig();
    EXPECT_EQ(config["lastBackupStatus"], "ok");
    // 21600 seconds are six hours. The new due time counts from this check; counted from the old
    // due time of 0 it would be 21600 and still lie in the past.
    EXPECT_GE(GetInt(config, "nextBackupEpoch", 0), now + 21600);
    const json::array log = ParseJson(folder_.Read("app/data/orvane_notifications.json"))->as_array();
    EXPECT_EQ(log.at(0).at("title"), "Orvane Music: Offline Player Scheduled Backup Saved");

    // Switched off: never due.
    PostJson("/api/orvane/backup/config", {{"enabled", false}});
    // Zero is stored here as well, the very value that was due above, so it is the enabled flag
    // that keeps the next check from running a backup.
    EXPECT_EQ(StoredConfig()["nextBackupEpoch"], 0);
    CheckBackupSchedule(*manager_, now + 10 * 86400);
    EXPECT_EQ(Names(AppPath("backups")).size(), 1u);
}

TEST_F(BackupTest, SecondFolderCopiesAndFailuresAreReported) {
    // The second folder does not exist yet and has a space in its name; the run has to create it.
    json::object run = RunNow({{"passphrase", kPassword}, {"networkFolder", AppPath("drive/Orvane Backups")}});
    const std::string fileName = GetString(run, "fileName");
    EXPECT_EQ(run["status"], "ok");
    EXPECT_EQ(run["networkSaved"], true);
    EXPECT_EQ(Text(run["message"]), "Backup saved safely to Device & Your Drive folder (" + fileName + ").");
    EXPECT_EQ(folder_.Read("app/drive/Orvane Backups/" + fileName), folder_.Read("app/backups/" + fileName));
    // One archive in two folders gives two rows.
    EXPECT_EQ(ParseObject(Get("/api/orvane/backup/status").body).at("backups").as_array().size(), 2u);

    // The same folder under another spelling is listed once.
    PostJson("/api/orvane/backup/config", {{"networkFolder", AppPath("backups/")}});
    // The trailing slash makes the second folder equal to the device folder. The copy in the
    // earlier drive folder drops out too, as that folder is no longer configured, which leaves one
    // row.
    EXPECT_EQ(ParseObject(Get("/api/orvane/backup/status").body).at("backups").as_array().size(), 1u);

    // A plain file in the middle of a path makes creating the folder fail whatever the user's
    // permissions are, even for root.
    WriteApp("blocked", "a file where a folder should be");
    run = RunNow({{"networkFolder", AppPath("blocked/sub")}});
    // Losing the second copy only lowers the result to a warning with status 200, because the
    // device copy was saved. If the device folder itself fails, as below, the run ends with 500
    // and the error is recorded in the settings.
    EXPECT_EQ(run["status"], "warning");
    EXPECT_TRUE(GetString(run, "message").starts_with("Saved on this device (" + GetString(run, "fileName") +
                                                      "), but your Drive / shared folder was unreachable: "));

    const HttpReply failed = Post("/api/orvane/backup/run-now", JsonText(json::object{{"localFolder", AppPath("blocked/x")}}));
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(GetString(ParseObject(failed.body), "error").starts_with("Could not save backup to " + AppPath("blocked/x") + " ("));
    EXPECT_EQ(StoredConfig()["lastBackupStatus"], "error");

    // Drops the stored password, so that the short one in the request is judged on its own.
    fs::remove(AppPath("data/orvane_backup_config.json"));
    EXPECT_EQ(PostJson("/api/orvane/backup/run-now", {{"passphrase", "abc"}}, 422)["error"],
              "Enter a backup password of at least 4 characters.");
}

TEST_F(BackupTest, CloudDriveFoldersAreSuggestedOncePerRoot) {
    // Dropbox can be found through the profile folder alone, while OneDrive is also named by its
    // own variable, with a trailing slash. The two spellings must merge into one suggestion.
    fs::create_directories(folder_.Path("home/Dropbox"));
    fs::create_directories(folder_.Path("home/OneDrive"));
    ::setenv("USERPROFILE", folder_.Path("home").c_str(), 1);
    ::setenv("OneDrive", (folder_.Path("home/OneDrive") + "/").c_str(), 1);
    // The variables are set after the workspace has started, so they must be read at the time of
    // the request. They are cleared before the checks, so a failed ASSERT cannot leave them set.
    const json::array drives = ParseObject(Get("/api/orvane/backup/status").body).at("detectedDrives").as_array();
    ::unsetenv("USERPROFILE");
    ::unsetenv("OneDrive");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0], (json::object{{"name", "OneDrive"},
                                       {"path", folder_.Path("home/OneDrive") + "/Orvane Backups/orvane-music"},
                                       {"root", folder_.Path("home/OneDrive")}}));
    EXPECT_EQ(drives[1].at("name"), "Dropbox");
}

TEST_F(BackupTest, TheFolderPickerAsksZenityOrSaysItIsMissing) {
    // Copied into a string because the pointer from getenv may become invalid once PATH is
    // changed.
    const std::string savedPath = std::getenv("PATH");
    ::setenv("PATH", folder_.Path("bin").c_str(), 1);
    fs::create_directories(folder_.Path("bin"));
    // The search path now holds just an empty folder, so the program cannot be found. The reply is
    // still a 200, marked as cancelled and carrying an explanation.
    json::object answer = PostJson("/api/orvane/backup/pick-folder", {});
    EXPECT_EQ(answer["cancelled"], true);
    EXPECT_TRUE(GetString(answer, "error").find("zenity") != std::string::npos);

    folder_.Write("bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + folder_.Path("zenity.log") +
                                    "'; done\necho ' /media/usb/backups '\necho warning >&2\n");
    ::chmod(folder_.Path("bin/zenity").c_str(), 0755);
    answer = PostJson("/api/orvane/backup/pick-folder", {{"initialPath", AppPath("backups")}});
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(answer, (json::object{{"ok", true}, {"path", "/media/usb/backups"}}));
    // The starting folder was sent without a trailing slash and is passed on with one.
    EXPECT_EQ(folder_.Read("zenity.log"),
              "--file-selection\n--directory\n--title=Choose Backup Folder (Google Drive, OneDrive, Dropbox, USB or "
              "PC Folder)\n--filename=" + AppPath("backups") + "/\n");
}

// The remote cloud played by a fake; the product service address points elsewhere.
class CloudBackupTest : public BackupTest {
protected:
    // The addresses are set first because the base set-up starts the workspace. The cloud address
    // ends in a slash on purpose: requests must still arrive at the paths registered without a
    // doubled slash.
    void SetUp() override {
        ::setenv("ORVANE_CLOUD_BACKUP_BASE", (cloud_.Url("") + "/").c_str(), 1);
        ::setenv("ORVANE_API_BASE", product_.Url("").c_str(), 1);
        BackupTest::SetUp();
    }
    // Checked after each cloud test: no upload may have reached the product server, so the
    // separate cloud address takes precedence over it.
    void TearDown() override {
        BackupTest::TearDown();
        ::unsetenv("ORVANE_CLOUD_BACKUP_BASE");
        ::unsetenv("ORVANE_API_BASE");
        EXPECT_TRUE(product_.Bodies("/api/suite/orvane-music/cloud-backup/upload").empty());
    }
    // Registers a fixed reply. The path is given as it is sent, so a slash inside an ID is written
    // as %2F. A later call for the same path takes the place of the earlier reply.
    void CloudAnswers(const std::string& path, const std::string& body, int status = 200) {
        cloud_.Answer("/api/suite/orvane-music/cloud-backup/" + path,
                      FakeAnswer{FakeAnswer::Kind::Fixed, status, "application/json", body});
    }
    // Gives the newest request body, or an empty object if nothing was received for that path.
    json::object LastBody(const std::string& path) {
        const auto bodies = cloud_.Bodies("/api/suite/orvane-music/cloud-backup/" + path);
        return bodies.empty() ? json::object() : ParseObject(bodies.back());
    }
    // As members, both servers exist before the set-up runs, so their addresses are known when the
    // variables are filled.
    FakeWebServer cloud_;
    FakeWebServer product_;
};

TEST_F(CloudBackupTest, RunsUploadTheVerifiedContainerWithTheVaultProof) {
    CloudAnswers("upload", R"({"ok":true})");
    json::object run = RunNow({{"passphrase", kPassword}, {"uploadToCloud", true}, {"cloudEmail", " Me@Shop.KE "}});
    const std::string fileName = GetString(run, "fileName");
    EXPECT_EQ(run["cloudSaved"], true);
    EXPECT_EQ(Text(run["message"]), "Backup saved safely to Device & Remote Cloud (" + fileName + ").");
    const json::object upload = LastBody("upload");
    std::vector<std::string> keys;
    for (const auto& member : upload) keys.emplace_back(member.key());
    // Boost.JSON keeps members in the order they were parsed, so this fixes the order of the
    // fields as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"email", "machine_id", "vault_proof", "filename", "device_name",
                                              "app_version", "backup_base64"}));
    EXPECT_EQ(upload.at("email"), "me@shop.ke");
    // The proof is computed here from another spelling of the address and must still match, so the
    // address is normalised before it enters the proof.
    EXPECT_EQ(Text(upload.at("vault_proof")), CloudVaultProof(*manager_, "  ME@shop.ke", kPassword));
    EXPECT_EQ(Base64Decode(GetString(upload, "backup_base64")), folder_.Read("app/backups/" + fileName));
    EXPECT_FALSE(GetString(StoredConfig(), "lastCloudBackupAt").empty());

    CloudAnswers("upload", R"({"ok":false})");
    // Neither address nor password is sent; both come from what the first run stored. The cloud
    // answers 200 with ok false, which must count as a failed upload and turn the run into a
    // warning.
    run = RunNow({{"uploadToCloud", true}});
    EXPECT_EQ(run["status"], "warning");
    EXPECT_TRUE(GetString(run, "message").ends_with(" Remote Cloud note: Remote Cloud upload did not complete (code 200)."))
        << run["message"];

    ::setenv("ORVANE_CLOUD_BACKUP_BASE", "http://127.0.0.1:1", 1);
    // Nothing is expected to listen on port 1 of the local machine, so the connection is refused.
    // The address was changed while the workspace was running, so it must be read at upload time.
    run = RunNow({{"uploadToCloud", true}});
    EXPECT_EQ(run["status"], "warning");
    EXPECT_TRUE(GetString(run, "message").ends_with(std::string(" Remote Cloud note: ") + kCloudUnreachableUpload));
}

TEST_F(CloudBackupTest, ListRestoreAndDeleteGoToTheCloudWithTheAccount) {
    PostJson("/api/orvane/backup/config", {{"cloudEmail", "me@shop.ke"}, {"passphrase", kPassword}});
    // The slash in the ID is deliberate: it has to be encoded in the delete and download
    // addresses, or it would split the path in two.
    CloudAnswers("status", R"({"ok":true,"backups":[{"id":"b/1"}]})");
    // A password below the minimum length does not block the listing; the request simply goes out
    // without a proof. With no password in the body, the stored one is used and the proof is sent.
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/status", {{"passphrase", "abc"}}),
              (json::object{{"ok", true}, {"backups", json::array{json::object{{"id", "b/1"}}}}}));
    EXPECT_FALSE(LastBody("status").contains("vault_proof"));
    PostJson("/api/orvane/backup/cloud/status", {});
    EXPECT_EQ(Text(LastBody("status").at("vault_proof")), CloudVaultProof(*manager_, "me@shop.ke", kPassword));

    // The cloud's own status and error text must reach the caller unchanged.
    CloudAnswers("delete/b%2F1", R"({"ok":false,"error":"gone"})", 404);
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/delete", {{"backupId", "b/1"}}, 404)["error"], "gone");
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/delete", {}, 422)["error"], "Missing backup ID.");

    // A real container made by a run, which the fake cloud then serves back as the download.
    const std::string container = folder_.Read("app/backups/" + GetString(RunNow(), "fileName"));
    Exec("DELETE FROM tracks;");
    CloudAnswers("download/b%2F1", "{\"backup_base64\":\"" + Base64Encode(container) + "\"}");
    const json::object restored = PostJson("/api/orvane/backup/cloud/restore", {{"backupId", "b/1"}});
    EXPECT_EQ(restored.at("restoredFiles"), 4);
    EXPECT_EQ(Titles(), "Malaika,Jambo");
    EXPECT_EQ(LastBody("download/b%2F1").at("as_json"), true);

    // Decrypted as it arrives, yet nothing is restored when the MAC does not match at the end.
    std::string flipped = container;
    flipped[container.size() - 40] = flipped[container.size() - 40] == 'A' ? 'B' : 'A';
    Exec("DELETE FROM tracks;");
    CloudAnswers("download/flipped", "{\"backup_base64\":\"" + Base64Encode(flipped) + "\"}");
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/restore", {{"backupId", "flipped"}}, 403)["error"], kWrongPasswordReason);
    // The table was emptied just before the request, so a title showing up here would mean that
    // unverified content had been restored.
    EXPECT_EQ(Titles(), "");
    EXPECT_EQ(Names(AppPath("updates")), std::vector<std::string>{});

    // Sealed intact but with another password, and the answer is the same as for the damaged file,
    // so the caller cannot tell the two apart.
    CloudAnswers("download/other", "{\"backup_base64\":\"" + Base64Encode(SealBackupContainer("{}", "other")) + "\"}");
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/restore", {{"backupId", "other"}}, 403)["error"], kWrongPasswordReason);
    // A backup text of nothing but spaces counts as empty and gives 404, not a decoding error.
    CloudAnswers("download/empty", R"({"backup_base64":"  "})");
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/restore", {{"backupId", "empty"}}, 404)["error"],
              "Remote Cloud backup copy was empty.");
    EXPECT_EQ(PostJson("/api/orvane/backup/cloud/restore", {}, 422)["error"], "Select a Remote Cloud backup to restore.");
}
