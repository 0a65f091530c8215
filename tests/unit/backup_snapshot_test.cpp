#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/sqlite/sqlite_db.h"
#include "tests/support/program_folder.h"
#include "workspace/backup/backup_archive.h"
#include "workspace/backup/database_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A live database in write-ahead-log mode whose latest changes are only in
// its "-wal" file: the connection stays open and never checkpoints.
class LiveDatabase {
public:
    explicit LiveDatabase(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(db_.Open(path).ok);
        Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
             "CREATE TABLE IF NOT EXISTS notes(id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT);"
             "CREATE TABLE IF NOT EXISTS \"odd\"\"name\"(v TEXT);");
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql.c_str()).ok) << db_.LastError(); }
    std::string Texts(const std::string& table = "notes", const std::string& column = "text") {
        sqlite::Statement statement;
        EXPECT_TRUE(statement.Prepare(db_, "SELECT group_concat(" + column + ", ',') FROM " + table).ok);
        return statement.Next() == sqlite::Statement::Step::Row ? std::string(statement.ColumnText(0)) : "";
    }
    int64_t Sequence() {
        sqlite::Statement statement;
        EXPECT_TRUE(statement.Prepare(db_, "SELECT seq FROM sqlite_sequence WHERE name='notes'").ok);
        return statement.Next() == sqlite::Statement::Step::Row ? statement.ColumnInt64(0) : -1;
    }

private:
    sqlite::Database db_;
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(BackupArchive, PacksDatabasesWithUncheckpointedChangesAndTheRecordDocumentsOnly) {
    ProgramFolder folder;
    fs::create_directories(folder.Path("updates"));
    LiveDatabase live(folder.Path("data/orvane_music.sqlite3"));
    live.Exec("INSERT INTO notes(text) VALUES ('first'),('second');");
    ASSERT_TRUE(fs::file_size(folder.Path("data/orvane_music.sqlite3-wal")) > 0);
    for (const char* name : {"orvane_business.json", "orvane_customers.json", "orvane_rbac.json"})
        folder.Write(std::string("data/") + name, std::string("{\"doc\":\"") + name + "\"}");
    folder.Write("data/orvane_backup_config.json", R"({"passphrase":"hidden"})");
    folder.Write("data/orvane_notifications.json", "[]");
    folder.Write("data/orvane_music.sqlite3.bak", "old");
    folder.Write("data/notes.txt", "not a record");
    folder.Write("data/old.db-journal", "journal");
    fs::create_directories(folder.Path("data/media"));

    const ArchiveOrigin origin{folder.Path("data/"), folder.Path("updates/"), "orvane-music", "Orvane Music",
                               "OVM-0123456789AB"};
    const BuiltArchive built = BuildBackupArchive(origin);
    const auto archive = ParseJsonObject(built.text);
    ASSERT_TRUE(archive) << built.text.substr(0, 200);
    EXPECT_EQ(GetString(*archive, "magic"), "ORVANE_BACKUP_ARCHIVE_V1");
    EXPECT_EQ(GetString(*archive, "appSlug"), "orvane-music");
    EXPECT_EQ(GetString(*archive, "version"), "1.2.0");
    EXPECT_EQ(GetString(*archive, "machineId"), "OVM-0123456789AB");
    EXPECT_EQ(GetString(*archive, "createdAt").size(), 19u);

    const auto& files = archive->at("files").as_array();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(built.packedFiles, 4u);
    std::vector<std::string> names;
    for (const auto& file : files) {
        const auto& entry = file.as_object();
        names.push_back(GetString(entry, "name"));
        const auto bytes = Base64Decode(GetString(entry, "dataBase64"));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(GetInt(entry, "size", -1), static_cast<int64_t>(bytes->size()));
        EXPECT_EQ(GetString(entry, "sha256"), Sha256Hex(*bytes));
        if (names.back() != "orvane_music.sqlite3") {
            EXPECT_EQ(GetString(entry, "kind"), "json");
            continue;
        }
        EXPECT_EQ(GetString(entry, "kind"), "sqlite");
        folder.Write("copy.sqlite3", *bytes);
        LiveDatabase copy(folder.Path("copy.sqlite3"));
        EXPECT_EQ(copy.Texts(), "first,second");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"orvane_business.json", "orvane_customers.json", "orvane_music.sqlite3",
                                               "orvane_rbac.json"}));
    EXPECT_EQ(FilesIn(folder.Path("updates")), std::vector<std::string>{}) << "snapshot copies are removed";

    fs::remove_all(folder.Path("empty"));
    fs::create_directories(folder.Path("empty"));
    const BuiltArchive empty = BuildBackupArchive({folder.Path("empty/"), folder.Path("updates/"), "s", "n", "m"});
    EXPECT_EQ(empty.packedFiles, 0u);
    EXPECT_TRUE(ParseJsonObject(empty.text)->at("files").as_array().empty());
}

TEST(DatabaseSnapshot, MissingFilesFailAndOtherFilesAreCopiedAsTheyAre) {
    ProgramFolder folder;
    EXPECT_EQ(SnapshotDatabase(folder.Path("data/none.sqlite3"), folder.Path("updates")), std::nullopt);
    folder.Write("data/plain.db", "just some text, not a database");
    EXPECT_EQ(SnapshotDatabase(folder.Path("data/plain.db"), folder.Path("updates")),
              "just some text, not a database");
}

TEST(DatabaseRestore, ReplacesEveryRecordInPlaceAndKeepsThePreviousCopy) {
    ProgramFolder folder;
    // An apostrophe in the temporary folder must survive the ATTACH statement.
    const std::string temporary = folder.Path("up'dates/");
    fs::create_directories(temporary);
    const std::string path = folder.Path("data/orvane_music.sqlite3");
    LiveDatabase live(path);
    live.Exec("INSERT INTO notes(text) VALUES ('kept'),('also kept'); INSERT INTO \"odd\"\"name\" VALUES ('q1');");
    const auto copy = SnapshotDatabase(path, temporary);
    ASSERT_TRUE(copy);

    live.Exec("DELETE FROM notes; INSERT INTO notes(text) VALUES ('later'),('later2'),('later3');"
              "DELETE FROM \"odd\"\"name\"; CREATE TABLE extra(x); INSERT INTO extra VALUES (1);");
    struct stat before {};
    ::stat(path.c_str(), &before);

    const Status restored = RestoreDatabaseRecords(path, temporary, *copy);
    ASSERT_TRUE(restored.ok) << restored.message;
    EXPECT_EQ(live.Texts(), "kept,also kept") << "the open connection sees the restored records";
    EXPECT_EQ(live.Sequence(), 2) << "AUTOINCREMENT counters are those of the copy";
    EXPECT_EQ(live.Texts("\"odd\"\"name\"", "v"), "q1");
    EXPECT_EQ(live.Texts("extra", "x"), "1") << "tables the copy lacks are left alone";
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the database file stays in place";

    LiveDatabase previous(path + ".pre_restore.bak");
    EXPECT_EQ(previous.Texts(), "later,later2,later3");
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
    for (const std::string& name : FilesIn(folder.Path("data")))
        EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find("restore_") == std::string::npos) << name;
}

TEST(DatabaseRestore, ACopyOfAnotherSchemaReplacesTheDatabaseThroughSqlite) {
    ProgramFolder folder;
    fs::create_directories(folder.Path("updates"));
    {
        sqlite::Database other;
        ASSERT_TRUE(other.Open(folder.Path("other.sqlite3")).ok);
        ASSERT_TRUE(other.Exec("CREATE TABLE notes(a, b, c); INSERT INTO notes VALUES (1, 2, 'three');").ok);
    }
    const std::string path = folder.Path("data/orvane_music.sqlite3");
    LiveDatabase live(path);
    live.Exec("INSERT INTO notes(text) VALUES ('before');");
    const Status restored = RestoreDatabaseRecords(path, folder.Path("updates"), *ReadFileBytes(folder.Path("other.sqlite3")));
    ASSERT_TRUE(restored.ok) << restored.message;
    // The connection left open through the restore reads the new content, not a damaged file.
    EXPECT_EQ(live.Texts("notes", "c"), "three");
    EXPECT_EQ(FilesIn(folder.Path("updates")), std::vector<std::string>{});
}

TEST(DatabaseRestore, RefusesCopiesThatAreNotDatabasesAndChangesNothing) {
    ProgramFolder folder;
    const std::string path = folder.Path("data/orvane_music.sqlite3");
    LiveDatabase live(path);
    live.Exec("INSERT INTO notes(text) VALUES ('stays');");
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {{std::string(99, 'x'), kCopyIncompleteReason}, {std::string(4096, '\0'), kCopyUnreadableReason}};
    for (const auto& test : cases) {
        const Status status = RestoreDatabaseRecords(path, folder.Path("updates"), test.bytes);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.message, test.reason);
    }
    EXPECT_EQ(live.Texts(), "stays");
    EXPECT_FALSE(fs::exists(path + ".pre_restore.bak"));
}
