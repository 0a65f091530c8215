/*
 * Exercises the SQLite store behind the music library: creation, import of the seed file, repair
 * at opening, reading the state and the start of the catalogue, and closing. The tests write a
 * seed file, call Open to go through a start of the store, and read sections back as text. Put
 * plants stored text directly, broken text included, and another Open then shows what a start does
 * with it. Order matters: seed and stored text must be in place before the Open that is meant to
 * see them.
 */
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "tests/support/store_fixture.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

const char* kThreeTrackSeed = R"([
  {"id":"t1","title":"One","url":"https://a.example/1.mp3","artwork":"/api/track-icon/vinyl","email":"x@y.z","artist_phone":"1"},
  {"id":"t2","title":"Two","url":"https://a.example/2.mp3","artist_email":"a@b.c","uploader_account":"u","phone":"2"},
  {"id":"t3","title":"Three","url":"https://a.example/3.mp3","nested":{"email":"kept@y.z"}}
])";

// Counts through a separate SQLite handle, so the result does not rest on what the store itself
// reports.
int CountRows(const std::string& path) {
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT count(*) FROM app_sections", -1, &statement, nullptr);
    sqlite3_step(statement);
    // The value is taken before the statement is finalized, since its columns cannot be read
    // afterwards. The finalize must in turn come before sqlite3_close, which refuses to close a
    // handle with open statements.
    const int rows = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

}  // namespace

using MusicDbTest = StoreFixture;

TEST_F(MusicDbTest, FirstStartCreatesSixSectionsFromTheSeed) {
    WriteSeed(kThreeTrackSeed);
    Open();
    EXPECT_EQ(Section("settings"), TMusicDB::kDefaultSettingsJson);
    // Pins the length of the default text, so that an edit to it does not go unnoticed: the line
    // above compares the constant with itself as stored and would still pass.
    EXPECT_EQ(TMusicDB::kDefaultSettingsJson.size(), 220u);
    EXPECT_EQ(Section("library"), "[]");
    EXPECT_EQ(Section("playlists"), "[]");
    EXPECT_EQ(Section("recent"), "[]");
    EXPECT_EQ(Section("lyrics"), "{}");
    const std::string catalog = Section("catalog");
    // The first needle includes the start of the value, because a bare "email" would also find the
    // nested member that is meant to stay.
    for (const char* hidden : {"\"email\":\"x", "artist_phone", "artist_email", "uploader_account", "\"phone\""})
        EXPECT_EQ(catalog.find(hidden), std::string::npos) << hidden;
    EXPECT_NE(catalog.find("kept@y.z"), std::string::npos);  // nested objects are not searched
    EXPECT_EQ(ParseJson(catalog)->as_array().size(), 3u);
    Close();
    EXPECT_EQ(CountRows(DatabasePath()), 6);
}

TEST_F(MusicDbTest, UnusableSeedsLeaveAnEmptyCatalogue) {
    // The last seed holds two zero bytes at its end. Its length of 10 is given explicitly, as the
    // string would otherwise stop at the first of them.
    for (const std::string& seed : {std::string(), std::string("  \n"), std::string("{\"a\":1}"),
                                   std::string("not json"), std::string("\x89PNG\r\n\x1a\n\0\0", 10)}) {
        WriteSeed(seed);
        // The catalogue is still "[]" from the pass before, so this start tries the import again
        // with the new seed.
        Open();
        EXPECT_EQ(Section("catalog"), "[]") << seed;
    }
    // A seed file that does not exist counts the same as an unusable one.
    std::filesystem::remove(SeedPath());
    Open();
    EXPECT_EQ(Section("catalog"), "[]");
}

TEST_F(MusicDbTest, AnEmptyCatalogueIsImportedAgainAtTheNextStart) {
    WriteSeed("[]");
    Open();
    EXPECT_EQ(Section("catalog"), "[]");
    WriteSeed(kThreeTrackSeed);
    Open();
    EXPECT_EQ(ParseJson(Section("catalog"))->as_array().size(), 3u);
    // A catalogue the user already has is not replaced.
    Put("catalog", R"([{"id":"mine"}])");
    // The seed still offers three tracks here, so a start that imported regardless of the stored
    // catalogue would be caught.
    Open();
    EXPECT_EQ(Section("catalog"), R"([{"id":"mine"}])");
}

// Blank text is replaced by the section's own default, which for lyrics is an object and not a
// list. "{}" is valid JSON and stays, even for settings, where it leaves out all the default
// members.
TEST_F(MusicDbTest, BlankSettingsAreRestoredButAnEmptyObjectStays) {
    Open();
    Put("settings", "   ");
    Put("lyrics", "");
    Open();
    EXPECT_EQ(Section("settings"), TMusicDB::kDefaultSettingsJson);
    EXPECT_EQ(Section("lyrics"), "{}");
    Put("settings", "{}");
    Open();
    EXPECT_EQ(Section("settings"), "{}");
}

TEST_F(MusicDbTest, SeedArtworkIsCopiedIntoTheStoredCatalogue) {
    WriteSeed(R"([
      {"id":"A1","artwork":"/api/track-icon/vinyl"},
      {"id":"b2","url":"HTTPS://X.example/b.mp3","artwork":"https://img.example/b.png"},
      {"id":"c3","artwork":"/api/track-icon/guitar"},
      {"url":"https://x.example/d.mp3","artwork":"/api/track-icon/piano"}
    ])");
    // This start creates the database and imports the seed. The Put that follows swaps in the
    // user's catalogue, and the artwork is copied at the next Open.
    Open();
    Put("catalog", R"([
      {"id":"a1","title":"empty artwork, id differs in case","artwork":""},
      {"id":"zz","url":" https://x.example/B.mp3 ","title":"found by url, keeps its own web artwork","artwork":"https://mine.example/b.png"},
      {"id":"c3","title":"icon path replaces web artwork","artwork":"https://mine.example/c.png"},
      {"title":"no id, found by url, no artwork member","url":"https://x.example/d.mp3"},
      {"id":"nomatch","artwork":""}
    ])");
    Open();
    const auto catalog = ParseJson(Section("catalog"))->as_array();
    EXPECT_EQ(GetString(catalog[0].as_object(), "artwork"), "/api/track-icon/vinyl");
    // The seed track matches by address once spaces and case are ignored, but its artwork is a web
    // address and the stored track already has one, so nothing is copied. In the next line the
    // seed has an icon path, and that does replace web artwork.
    EXPECT_EQ(GetString(catalog[1].as_object(), "artwork"), "https://mine.example/b.png");
    EXPECT_EQ(GetString(catalog[2].as_object(), "artwork"), "/api/track-icon/guitar");
    EXPECT_EQ(GetString(catalog[3].as_object(), "artwork"), "/api/track-icon/piano");
    // The fallback "absent" tells an empty member from a missing one: the track without a match
    // must keep its empty artwork.
    EXPECT_EQ(GetString(catalog[4].as_object(), "artwork", "absent"), "");
    // The first member keeps its place when replaced; a new one is added at the end.
    EXPECT_EQ(catalog[0].as_object().begin()->key(), "id");
    EXPECT_EQ((catalog[3].as_object().end() - 1)->key(), "artwork");
}

// Vertical tab, form feed and other control bytes are not JSON whitespace, so a strict parser
// would refuse these texts. They must be trimmed first, and the text written back no longer has
// them.
TEST_F(MusicDbTest, SeedImportAndArtworkCopyTrimControlBytes) {
    WriteSeed("\x0b[{\"id\":\"a1\",\"artwork\":\"/api/track-icon/vinyl\",\"email\":\"x\"}]\x1f\n");
    Open();
    EXPECT_EQ(Section("catalog"), R"([{"id":"a1","artwork":"/api/track-icon/vinyl"}])");
    Put("catalog", "\x0b[{\"id\":\"A1\",\"artwork\":\"\"}]\x0c");
    Open();
    EXPECT_EQ(Section("catalog"), R"([{"id":"A1","artwork":"/api/track-icon/vinyl"}])");
}

TEST_F(MusicDbTest, LongNonAsciiSeedTitlesSurviveImportAndArtworkCopy) {
    // The seed and the catalogue are read in 64 KiB pieces: these titles put
    // a character across the first cut.
    Open();
    // Where the characters are stored as plain UTF-8, one group takes 3 + 4 + 2 = 9 bytes, and 20
    // bytes stand before the title in the seed. With 65501 letters the cut at 65536 falls 15 bytes
    // into the groups, which is inside the four-byte character of the second. The four lengths
    // shift the cut byte by byte, from the end of that character back to just after its first
    // byte.
    for (const size_t letters : {size_t(65500), size_t(65501), size_t(65502), size_t(65503)}) {
        std::string title(letters, 'a');
        for (int i = 0; i < 20; ++i) title += "東🎵é";
        const std::string quoted = JsonQuote(title);
        WriteSeed("[{\"id\":\"s\",\"title\":" + quoted + ",\"artwork\":\"/api/track-icon/vinyl\",\"phone\":\"1\"}]");
        // An empty catalogue is needed for the import to run again; otherwise the title from the
        // last pass would stay.
        Put("catalog", "[]");
        Open();
        EXPECT_EQ(Section("catalog"), "[{\"id\":\"s\",\"title\":" + quoted + ",\"artwork\":\"/api/track-icon/vinyl\"}]") << letters;
        // The title comes first this time, which puts different text before it, and the empty
        // artwork makes the next start rewrite the catalogue.
        Put("catalog", "[{\"title\":" + quoted + ",\"id\":\"s\",\"artwork\":\"\"}]");
        Open();
        EXPECT_EQ(Section("catalog"), "[{\"title\":" + quoted + ",\"id\":\"s\",\"artwork\":\"/api/track-icon/vinyl\"}]") << letters;
    }
}

TEST_F(MusicDbTest, StateReadUsesDefaultsForBrokenSectionsAndStripsOnlyTrackLists) {
    WriteSeed(kThreeTrackSeed);
    Open();
    Put("lyrics", "{broken");
    // One track sits in a list inside the list, and its email must go as well. Playlists are
    // returned as stored, including the private names in them.
    Put("library", R"([[{"id":"n","email":"deep@x"}],{"id":"l","phone":"5"}])");
    Put("playlists", R"([{"name":"p","tracks":[{"id":"t","email":"kept@x"}],"email":"kept-too@x"}])");
    std::string state;
    ASSERT_TRUE(store_->GetStateJson(state).ok);
    const auto parsed = ParseJsonObject(state);
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (const auto& member : *parsed) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "settings", "catalog", "library", "playlists", "lyrics", "recent",
                                              "revisions"}));
    EXPECT_TRUE(parsed->at("ok").as_bool());
    EXPECT_TRUE(parsed->at("lyrics").as_object().empty());
    EXPECT_EQ(JsonText(parsed->at("library")), R"([[{"id":"n"}],{"id":"l"}])");
    EXPECT_NE(state.find("kept@x"), std::string::npos);
    EXPECT_NE(state.find("kept-too@x"), std::string::npos);
    // The default for broken lyrics appears in the answer alone. Reading the state must not
    // overwrite stored text that might still be recovered.
    EXPECT_EQ(Section("lyrics"), "{broken");  // not repaired in the database
}

TEST_F(MusicDbTest, ClosingFoldsTheWriteAheadLogIntoTheDatabase) {
    Open();
    Put("recent", "[1,2,3]");
    EXPECT_TRUE(std::filesystem::exists(DatabasePath() + "-wal"));
    Close();
    const std::string wal = DatabasePath() + "-wal";
    // Both outcomes are accepted: SQLite may delete the log at the last close or leave it cut to
    // zero length. The reopening below proves that the data was moved and not dropped.
    EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
    Open();
    EXPECT_EQ(Section("recent"), "[1,2,3]");
}

TEST_F(MusicDbTest, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
    const std::string junk = "this is not a database, just some text that is long enough to matter\n";
    folder_.Write("data/orvane_music.sqlite3", junk);
    Status status;
    // Calls TMusicDB::Open directly because a failure is expected here; it is reported twice, as a
    // null store and in the status.
    auto store = TMusicDB::Open(DatabasePath(), SeedPath(), status);
    EXPECT_EQ(store, nullptr);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("not a database"), std::string::npos) << status.message;
    EXPECT_EQ(folder_.Read("data/orvane_music.sqlite3"), junk);
}

TEST(MusicDbNames, SectionNamesAndDefaults) {
    for (const auto name : TMusicDB::kSectionNames) EXPECT_TRUE(TMusicDB::IsKnownSection(name));
    // The check is exact, with no trimming or case folding. SaveSection does accept " Recent ", so
    // a name from outside has to be normalised before it is compared like this.
    for (const char* name : {"Settings", "catalogue", "", " library"}) EXPECT_FALSE(TMusicDB::IsKnownSection(name));
    EXPECT_EQ(TMusicDB::DefaultSectionJson("lyrics"), "{}");
    EXPECT_EQ(TMusicDB::DefaultSectionJson("recent"), "[]");
    // An unknown name gets the list default instead of an error.
    EXPECT_EQ(TMusicDB::DefaultSectionJson("anything"), "[]");
}

TEST_F(MusicDbTest, CatalogueStartGivesTheFirstTrackObjectsWithoutPrivateMembers) {
    WriteSeed(kThreeTrackSeed);
    Open();
    const auto start = [&](size_t count) {
        std::string out;
        EXPECT_TRUE(store_->GetCatalogStart(count, out).ok);
        return out;
    };
    EXPECT_EQ(start(2), R"({"ok":true,"tracks":[{"id":"t1","title":"One","url":"https://a.example/1.mp3","artwork":"/api/track-icon/vinyl"},)"
                        R"({"id":"t2","title":"Two","url":"https://a.example/2.mp3"}]})");
    // A count larger than the catalogue gives what there is, here 3 tracks for 9.
    EXPECT_EQ(start(9), R"({"ok":true,"tracks":[{"id":"t1","title":"One","url":"https://a.example/1.mp3","artwork":"/api/track-icon/vinyl"},)"
                        R"({"id":"t2","title":"Two","url":"https://a.example/2.mp3"},)"
                        R"({"id":"t3","title":"Three","url":"https://a.example/3.mp3","nested":{"email":"kept@y.z"}}]})");

    // What a stored catalogue gives: only objects count, and a catalogue broken further on
    // still shows the start it has.
    const std::pair<const char*, const char*> cases[] = {
        {R"([1,"x",null,{"id":"c"},[{"id":"d"}]])", R"({"ok":true,"tracks":[{"id":"c"}]})"},
        {R"([{"id":"a"},{"id":"b"},{broken)", R"({"ok":true,"tracks":[{"id":"a"},{"id":"b"}]})"},
        {R"({"id":"not a list"})", R"({"ok":true,"tracks":[]})"},
        {"[]", R"({"ok":true,"tracks":[]})"},
    };
    // Objects inside a nested list are not tracks of the catalogue, so "d" is left out. In the
    // broken text, "a" and "b" are complete before the damage and are still returned.
    for (const auto& [stored, expected] : cases) {
        Put("catalog", stored);
        EXPECT_EQ(start(5), expected) << stored;
    }
}

TEST_F(MusicDbTest, CatalogueStartReadsAcrossPiecesOfALargeCatalogue) {
    Open();
    // A track takes about 190 bytes, so the first 700 cover some 133,000 bytes and run past two
    // multiples of 64 KiB (65,536 and 131,072).
    std::string catalogue = "[";
    for (int i = 0; i < 2000; ++i)
        catalogue += (i ? "," : "") + std::string(R"({"id":"big-)") + std::to_string(i) + R"(","title":")" + std::string(150, 'x') + R"(","email":"e"})";
    Put("catalog", catalogue + "]");
    std::string out;
    ASSERT_TRUE(store_->GetCatalogStart(700, out).ok);
    const auto parsed = ParseJsonObject(out);
    ASSERT_TRUE(parsed);
    const auto& tracks = parsed->at("tracks").as_array();
    ASSERT_EQ(tracks.size(), 700u);  // about 130 KiB of them: more than one piece of the stored text
    // Checking the ids in sequence shows that no track was lost, doubled or mixed up where one
    // piece ends and the next begins.
    for (size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(JsonText(tracks[i].as_object().at("id")), "\"big-" + std::to_string(i) + "\"");
        EXPECT_FALSE(tracks[i].as_object().contains("email"));
    }
}
