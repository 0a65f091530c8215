/*
 * Checks track search and the saving of sections. Search goes through the library first and the
 * catalogue second, drops catalogue tracks whose id or url was already seen, and matches the text
 * against the joined fields. The fixture stores lists chosen for such collisions, and a small
 * helper turns the JSON answer into query, total and titles. The saving tests cover the direct
 * call and the two request forms, one with a named section and one with several sections as
 * members, and read the stored text back.
 */
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "tests/support/store_fixture.h"

namespace json = boost::json;

namespace {

struct SearchResult {
    std::string query;
    // Stays at -1 when the answer could not be parsed, which no real count can equal.
    int64_t total = -1;
    std::vector<std::string> titles;
};

SearchResult Search(TMusicDB& store, const std::string& text, int64_t limit = 36) {
    const auto answer = ParseJsonObject(store.SearchTracks(text, limit));
    SearchResult result;
    if (!answer) return result;
    EXPECT_TRUE(GetBool(*answer, "ok", false));
    result.query = GetString(*answer, "query");
    result.total = GetInt(*answer, "total", -1);
    for (const auto& track : answer->at("tracks").as_array()) result.titles.push_back(GetString(track.as_object(), "title"));
    return result;
}

using Titles = std::vector<std::string>;

}  // namespace

class MusicSearchTest : public StoreFixture {
protected:
    // Four of the five library entries are objects. Two of the seven catalogue tracks repeat a
    // library id or url, which leaves five, so an empty search finds nine. The repeated id differs
    // in case, the repeated url in case and surrounding spaces.
    void SetUp() override {
        Open();
        Put("library", R"([
          {"id":"Same","title":"Library copy","genre":"Gospel","email":"hidden@x"},
          {"title":"a","artist":"b"},
          {"title":"No identity","genre":"jazz"},
          "not an object",
          {"url":" https://x.example/u.mp3 ","title":"By url","album":"Ümlaut"}
        ])");
        Put("catalog", R"([
          {"id":"same","title":"Catalog copy","genre":"gospel"},
          {"title":"No identity","genre":"jazz"},
          {"url":"HTTPS://X.EXAMPLE/U.MP3","title":"Url duplicate"},
          {"id":"c1","title":"Rock one","genre":"ROCK"},
          {"id":"c2","title":"Rock two","genre":"rock","phone":"1"},
          {"id":"c3","title":"Rock three","genre":"Rock"},
          {"id":"c4","title":"Number genre","genre":5}
        ])");
    }
};

TEST_F(MusicSearchTest, LibraryWinsAndIdentitiesIgnoreCase) {
    EXPECT_EQ(Search(*store_, "gospel").titles, Titles({"Library copy"}));
    EXPECT_EQ(Search(*store_, "u.mp3").titles, Titles({}));  // urls are identities, not searched text
    EXPECT_EQ(Search(*store_, "url").titles, Titles({"By url"}));  // the catalogue copy has the same url
    EXPECT_EQ(Search(*store_, "by url").titles, Titles({"By url"}));
    // These two tracks are alike but have neither id nor url, so nothing marks them as the same
    // and both are returned.
    EXPECT_EQ(Search(*store_, "jazz").titles, Titles({"No identity", "No identity"}));
}

TEST_F(MusicSearchTest, NeedleIsTrimmedAndCaseBlindForAsciiOnly) {
    const SearchResult rock = Search(*store_, "  ROCK ");
    // The answer gives the query back trimmed but with its capitals, although the comparison
    // ignores them.
    EXPECT_EQ(rock.query, "ROCK");
    EXPECT_EQ(rock.titles, Titles({"Rock one", "Rock two", "Rock three"}));
    // The match runs from the title "a" into the artist "b", which works because one space stands
    // between the fields.
    EXPECT_EQ(Search(*store_, "a b").titles, Titles({"a"}));  // fields are joined with spaces
    EXPECT_EQ(Search(*store_, "ümlaut").titles, Titles({}));   // non-ASCII capitals match only themselves
    EXPECT_EQ(Search(*store_, "Ümlaut").titles, Titles({"By url"}));
    EXPECT_EQ(Search(*store_, "5").titles, Titles({}));         // a number member counts as empty
}

TEST_F(MusicSearchTest, LimitCapsTheListAndTheTotal) {
    const SearchResult limited = Search(*store_, "rock", 2);
    // Three tracks match, yet the total is 2: it counts the tracks returned, not the matches that
    // exist.
    EXPECT_EQ(limited.total, 2);
    EXPECT_EQ(limited.titles, Titles({"Rock one", "Rock two"}));
    EXPECT_EQ(Search(*store_, "", 0).total, 9);   // below 1 means 36; empty needle matches all
    EXPECT_EQ(Search(*store_, "", 500).total, 9);
}

TEST_F(MusicSearchTest, ResultsCarryNoPrivateMembersAndBrokenSectionsAreSkipped) {
    const std::string answer = store_->SearchTracks("", 100);
    EXPECT_EQ(answer.find("hidden@x"), std::string::npos);
    EXPECT_EQ(answer.find("\"phone\""), std::string::npos);
    // A section that breaks off part-way adds nothing, not even the identities it had seen.
    for (const char* broken : {"{not json", R"([{"id":"same","title":"Library copy","genre":"gospel"},{"id":)"}) {
        Put("library", broken);
        // Had the complete first track of the second text been counted, its id would have hidden
        // the catalogue copy and the title would be "Library copy".
        EXPECT_EQ(Search(*store_, "gospel").titles, Titles({"Catalog copy"})) << broken;
    }
    Put("catalog", R"({"id":"object, not array"})");
    // The library is still broken from the loop, so with a catalogue that is not a list there is
    // nothing left to search.
    EXPECT_EQ(Search(*store_, "").total, 0);
}

using SectionSaveTest = StoreFixture;

TEST_F(SectionSaveTest, SaveSectionAnswers) {
    Open();
    const struct {
        const char* name;
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"nowhere", "[]", false, "Unknown library section."},
        {"library", "", false, "Could not save that section right now."},
        {"library", "[1,", false, "Could not save changes: "},
        {" Recent ", "[3]", true, ""},
        {"settings", "[1,2]", true, ""},  // the kind of value is not checked
    };
    for (const auto& c : cases) {
        const Status status = store_->SaveSection(c.name, c.text);
        // A failed row is known by its name alone, and "library" appears twice in the table; the
        // message comparison tells the two apart.
        EXPECT_EQ(status.ok, c.ok) << c.name;
        // Compares just the beginning, since "Could not save changes: " is followed by further
        // detail. For rows with an empty expected text this compares nothing, and the ok flag
        // decides.
        EXPECT_EQ(status.message.substr(0, std::string(c.message).size()), c.message) << c.name;
    }
    EXPECT_EQ(Section("recent"), "[3]");
    EXPECT_EQ(Section("settings"), "[1,2]");
}

TEST_F(SectionSaveTest, SingleFormTakesValueThenDataAndSerialisedStrings) {
    Open();
    const auto put = [&](const char* body) {
        const auto object = ParseJsonObject(body);
        return store_->ApplyStatePut(&*object);
    };
    // A string under "value" is taken as serialised JSON: the list inside it is stored, not the
    // string.
    EXPECT_TRUE(put(R"({"section":"playlists","value":"[{\"n\":1}]"})").ok);
    EXPECT_EQ(Section("playlists"), R"([{"n":1}])");
    // With both members present, value wins and data is ignored.
    EXPECT_TRUE(put(R"({"section":"playlists","value":[{"n":2}],"data":[0]})").ok);
    EXPECT_EQ(Section("playlists"), R"([{"n":2}])");
    EXPECT_TRUE(put(R"({"section":"catalog","data":[{"id":"x","email":"e","title":"t"}]})").ok);
    EXPECT_EQ(Section("catalog"), R"([{"id":"x","title":"t"}])");
    EXPECT_EQ(put(R"({"section":"playlists"})").message, "Missing section data.");
    EXPECT_EQ(put(R"({"section":5,"value":[]})").message, "Unknown library section.");
    // A blank string gives no JSON to store and is refused, unlike a missing member, which has its
    // own message.
    EXPECT_EQ(put(R"({"section":"lyrics","value":"  "})").message, "Could not save that section right now.");
    EXPECT_EQ(store_->ApplyStatePut(nullptr).message, "No changes were provided.");
}

TEST_F(SectionSaveTest, SeveralSectionsFormSavesKnownMembersInOrder) {
    Open();
    const auto put = [&](const char* body) {
        const auto object = ParseJsonObject(body);
        return store_->ApplyStatePut(&*object);
    };
    // Member names are matched without regard to case, an unknown member is passed over, and the
    // library loses its private members on saving.
    EXPECT_TRUE(put(R"({"Library":[{"id":"l","phone":"1"}],"other":1,"playlists":[{"p":1}]})").ok);
    EXPECT_EQ(Section("library"), R"([{"id":"l"}])");
    EXPECT_EQ(Section("playlists"), R"([{"p":1}])");
    EXPECT_EQ(put(R"({"other":1})").message, "No valid library fields were found to save.");
    EXPECT_EQ(put("{}").message, "No valid library fields were found to save.");
    // A string member is stored as a JSON string in this form.
    EXPECT_TRUE(put(R"({"recent":"[1]"})").ok);
    // The quotes are part of the stored text, in contrast to the form with a named section, where
    // the same string would be stored as the list [1].
    EXPECT_EQ(Section("recent"), R"("[1]")");
}

// For d1 the last title is "jazz", so its earlier "rock" must not match. For d2 the last of three
// values is "Rock tune", and the answer shows the member once, with that value.
TEST_F(MusicSearchTest, StoredTextIsTrimmedAndARepeatedMemberCountsWithItsLastValue) {
    Put("library", "\x0b[{\"id\":\"v\",\"title\":\"Vertical rock\"}]\x0c ");
    Put("catalog", R"([{"id":"d1","title":"rock","title":"jazz"},{"id":"d2","title":5,"title":"rock tune","title":"Rock tune"}])");
    EXPECT_EQ(Search(*store_, "rock").titles, (Titles{"Vertical rock", "Rock tune"}));
    const std::string answer = store_->SearchTracks("rock", 10);
    EXPECT_NE(answer.find(R"({"id":"d2","title":"Rock tune"})"), std::string::npos) << answer;
}
