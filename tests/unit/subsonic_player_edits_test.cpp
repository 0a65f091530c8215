// The phone apps' changes to the player's own lists: playlists, favourites, the recently
// played list and lyrics read as lines, the app-only stars and play queues, and section
// edits that meet a save from a screen in between.
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "music/player_api.h"
#include "subsonic/app_records.h"
#include "subsonic/lyric_lines.h"
#include "subsonic/now_playing.h"
#include "subsonic/player_sections.h"
#include "subsonic/playlist_edits.h"
#include "subsonic/track_lists.h"
#include "tests/support/store_fixture.h"
#include "workspace/core/local_player.h"

#include <gtest/gtest.h>

namespace json = boost::json;
using namespace subsonic;

namespace {

// The title is derived from the id, so two calls with the same id give equal tracks.
json::object Track(std::string_view id) {
    json::object track;
    track["id"] = id;
    track["title"] = "Title " + std::string(id);
    return track;
}

// The text must be valid JSON with an array at the top, because neither the parse result nor the
// kind is checked.
json::array Parse(std::string_view text) { return ParseJson(text)->get_array(); }

// Reduces a list to its keys in order, so one comparison covers content, order and duplicates.
std::vector<std::string> Keys(const json::array& tracks) {
    std::vector<std::string> keys;
    for (const json::value& track : tracks) keys.push_back(TrackKey(track));
    return keys;
}

// The id must be in the list, since the lookup result is used unchecked. The reference points into
// the playlists, so read it before changing them again.
const json::array& TracksOf(const json::array& playlists, std::string_view id) {
    return FindPlaylist(playlists, id)->at("tracks").get_array();
}

}  // namespace

TEST(SubsonicTrackLists, TrackKeyIsWhatThePlayerKeysTracksBy) {
    // The first usable field wins, in the order id, url, localUrl. An empty id counts as absent, a
    // numeric one becomes its digits, and a value that is no object has an empty key.
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {R"({"id":"t1","url":"http://x/1.mp3"})", "t1"},
        {R"({"id":"","url":"http://x/1.mp3","localUrl":"/api/media/local/9"})", "http://x/1.mp3"},
        {R"({"localUrl":"/api/media/local/9"})", "/api/media/local/9"},
        {R"({"id":42})", "42"},
        {R"({"title":"no key"})", ""},
        {R"("t1")", ""},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(TrackKey(*ParseJson(text)), key) << text;
}

TEST(SubsonicTrackLists, RecentPutsAPlayOnTopOnceAndKeepsTheNewestHundred) {
    json::array recent = Parse(R"([{"id":"a"},{"id":"b"},{"id":"c"}])");
    // "c" moves up from the last place instead of appearing twice, and the result true tells the
    // caller there is something to save.
    EXPECT_TRUE(PutOnTop(recent, Track("c")));
    EXPECT_EQ(Keys(recent), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_FALSE(PutOnTop(recent, Track("c")));  // already on top: nothing to save

    json::array full;
    // t0 ends up on top and t99 last. Adding "new" makes 101 entries, so t99 falls off and t98
    // becomes the last.
    for (int i = 0; i < 100; ++i) full.emplace_back(Track("t" + std::to_string(i)));
    EXPECT_TRUE(PutOnTop(full, Track("new")));
    ASSERT_EQ(full.size(), kRecentLimit);
    EXPECT_EQ(TrackKey(full.front()), "new");
    EXPECT_EQ(TrackKey(full.back()), "t98");
}

TEST(SubsonicTrackLists, FavouritesHoldATrackOnceAndLoseEveryCopy) {
    json::array library = Parse(R"([{"id":"a"},{"url":"http://x/b.mp3"},{"id":"a"}])");
    // The list already holds "a" twice; adding refuses a third but does not tidy up the copies.
    EXPECT_FALSE(AddTrackOnce(library, Track("a")));
    EXPECT_TRUE(AddTrackOnce(library, Track("z")));
    // One call drops both copies of "a", which is why the same call further down finds nothing and
    // returns false.
    EXPECT_TRUE(RemoveTrack(library, "a"));
    EXPECT_EQ(Keys(library), (std::vector<std::string>{"http://x/b.mp3", "z"}));
    EXPECT_FALSE(RemoveTrack(library, "a"));
}

TEST(SubsonicPlaylistEdits, NewPlaylistsFollowThePlayersRules) {
    json::array playlists = Parse(R"([{"id":"pl-1","name":"Morning","tracks":[],"createdAt":"x"}])");
    // Names are compared trimmed and without regard to case, so " MORNING " collides with
    // "Morning" although the ids differ.
    EXPECT_EQ(AddPlaylist(playlists, "pl-2", " MORNING ", {}, "now"), PlaylistResult::NameTaken);
    EXPECT_EQ(AddPlaylist(playlists, "pl-2", " Evening ", {Track("a"), Track("b"), Track("a")}, "2026-12-18T10:00:00Z"),
              PlaylistResult::Changed);
    const json::object& made = *FindPlaylist(playlists, "pl-2");
    // The name is stored trimmed but keeps its capitals, and the second "a" in the track list is
    // dropped.
    EXPECT_EQ(made.at("name"), "Evening");
    EXPECT_EQ(made.at("createdAt"), "2026-12-18T10:00:00Z");
    EXPECT_EQ(Keys(made.at("tracks").get_array()), (std::vector<std::string>{"a", "b"}));
    // Made again on a newer copy that has it already: nothing more to do.
    EXPECT_EQ(AddPlaylist(playlists, "pl-2", "Evening", {}, "later"), PlaylistResult::Unchanged);
    EXPECT_EQ(playlists.size(), 2u);

    const std::string id = NewPlaylistId();
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(id.rfind("pl-", 0), 0u);
    EXPECT_NE(id, NewPlaylistId());
}

TEST(SubsonicPlaylistEdits, ChangesRemoveByPositionBeforeAddingAndRefuseATakenName) {
    json::array playlists = Parse(R"([
        {"id":"pl-1","name":"Shop","tracks":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]},
        {"id":"pl-2","name":"Night","tracks":[]}])");
    PlaylistChange change;
    // Positions count in the list as it was before the change: 0 and 2 take out "a" and "c".
    // Removing them one after another would shift the list and hit "d" instead of "c".
    change.removeAt = {0, 2, 2, 9, -1};  // repeated and unknown positions are ignored
    change.add = {Track("b"), Track("e")};
    EXPECT_EQ(ChangePlaylist(playlists, "pl-1", change, "t1"), PlaylistResult::Changed);
    // After the removal "b" and "d" are left; the added "b" is already there and is skipped, and
    // "e" goes to the end.
    EXPECT_EQ(Keys(TracksOf(playlists, "pl-1")), (std::vector<std::string>{"b", "d", "e"}));
    EXPECT_EQ(FindPlaylist(playlists, "pl-1")->at("updatedAt"), "t1");

    // The first field is the new name. "night" belongs to pl-2 apart from its case, so the rename
    // is refused.
    EXPECT_EQ(ChangePlaylist(playlists, "pl-1", PlaylistChange{"night", {}, {}, {}}, "t2"), PlaylistResult::NameTaken);
    // A playlist may be given the name it already has; that is no clash with itself, just nothing
    // to change.
    EXPECT_EQ(ChangePlaylist(playlists, "pl-1", PlaylistChange{"Shop", {}, {}, {}}, "t2"), PlaylistResult::Unchanged);
    EXPECT_EQ(ChangePlaylist(playlists, "pl-1", PlaylistChange{"Shop floor", {}, {}, {}}, "t3"), PlaylistResult::Changed);
    EXPECT_EQ(FindPlaylist(playlists, "pl-1")->at("name"), "Shop floor");
    // A rename that leaves the track fields unset must not touch the tracks.
    EXPECT_EQ(Keys(TracksOf(playlists, "pl-1")), (std::vector<std::string>{"b", "d", "e"}));

    PlaylistChange replace;
    // Replacing discards the old list entirely, and the new one is still freed of duplicates.
    replace.replaceTracks = std::vector<json::object>{Track("z"), Track("z"), Track("y")};
    EXPECT_EQ(ChangePlaylist(playlists, "pl-1", replace, "t4"), PlaylistResult::Changed);
    EXPECT_EQ(Keys(TracksOf(playlists, "pl-1")), (std::vector<std::string>{"z", "y"}));

    // The change would apply to an existing playlist, so NotFound comes from the id alone.
    EXPECT_EQ(ChangePlaylist(playlists, "pl-9", change, "t5"), PlaylistResult::NotFound);
    EXPECT_EQ(RemovePlaylist(playlists, "pl-9"), PlaylistResult::NotFound);
    EXPECT_EQ(RemovePlaylist(playlists, "pl-1"), PlaylistResult::Changed);
    EXPECT_EQ(playlists.size(), 1u);
}

TEST(SubsonicLyricLines, TimedTextGivesTimedLinesInOrderOtherTextItsLines) {
    // The lines are out of order on purpose. The last one carries two times and so yields two
    // entries with the same words, while the "ar" mark yields none.
    const Lyrics timed = ReadLyricLines("[ar:Band]\r\n[00:12.5]second\n[00:01.00][01:02.345]first and again\n\n");
    ASSERT_TRUE(timed.synced);
    ASSERT_EQ(timed.lines.size(), 3u);
    EXPECT_EQ(*timed.lines[0].startMs, 1000);
    EXPECT_EQ(timed.lines[0].text, "first and again");
    // The fraction is read as decimals of a second: .5 is 500 ms, not 5.
    EXPECT_EQ(*timed.lines[1].startMs, 12500);
    EXPECT_EQ(timed.lines[1].text, "second");
    // 01:02.345 is 60000 + 2000 + 345 ms.
    EXPECT_EQ(*timed.lines[2].startMs, 62345);

    // Section marks in brackets are words, not times; blank lines between verses stay.
    const Lyrics plain = ReadLyricLines("[Chorus]\nLa la\n\nVerse two\n\n\n");
    EXPECT_FALSE(plain.synced);
    // The mark, "La la", the blank line and "Verse two" make four; the blank lines at the end are
    // dropped.
    ASSERT_EQ(plain.lines.size(), 4u);
    EXPECT_EQ(plain.lines[0].text, "[Chorus]");
    EXPECT_EQ(plain.lines[2].text, "");
    EXPECT_FALSE(plain.lines[3].startMs.has_value());

    EXPECT_TRUE(ReadLyricLines("").lines.empty());
    // Seconds of 99 are no valid time, so the bracket is treated as words.
    EXPECT_FALSE(ReadLyricLines("[00:99.00]bad seconds").synced);
}

TEST(SubsonicAppRecords, StarsKeepTheirFirstTimeAndQueuesBelongToTheirUser) {
    sqlite::Database database;
    // The database starts empty and the test creates no tables, so the record functions have to
    // cope with that themselves.
    ASSERT_TRUE(database.Open(":memory:").ok);
    ASSERT_TRUE(Star(database, StarKind::Album, "al-1", "2026-12-18T10:00:00Z").ok);
    ASSERT_TRUE(Star(database, StarKind::Album, "al-2", "2026-12-18T11:00:00Z").ok);
    // Starring again succeeds but must not move the time from 10:00 to 12:00.
    ASSERT_TRUE(Star(database, StarKind::Album, "al-1", "2026-12-18T12:00:00Z").ok);
    // The same id under another kind is a separate star.
    ASSERT_TRUE(Star(database, StarKind::Artist, "al-1", "2026-12-18T12:00:00Z").ok);
    std::vector<Starred> albums;
    ASSERT_TRUE(ReadStarred(database, StarKind::Album, albums).ok);
    ASSERT_EQ(albums.size(), 2u);
    // The newest star comes first. Had the repeat renewed the time of al-1, it would lead the list
    // instead of al-2.
    EXPECT_EQ(albums[0].id, "al-2");
    EXPECT_EQ(albums[1].since, "2026-12-18T10:00:00Z");
    ASSERT_TRUE(Unstar(database, StarKind::Album, "al-2").ok);
    ASSERT_TRUE(ReadStarred(database, StarKind::Album, albums).ok);
    // The vector still held two entries before this read, so a size of one also shows that reading
    // replaces the contents instead of appending.
    EXPECT_EQ(albums.size(), 1u);
    std::vector<Starred> artists;
    ASSERT_TRUE(ReadStarred(database, StarKind::Artist, artists).ok);
    EXPECT_EQ(artists.size(), 1u);

    ASSERT_TRUE(SavePlayQueue(database, "shop", PlayQueue{{"s1", "s2"}, "s2", 61500, "t", "DSub"}).ok);
    std::optional<PlayQueue> queue;
    ASSERT_TRUE(ReadPlayQueue(database, "shop", queue).ok);
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->songIds, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(queue->current, "s2");
    EXPECT_EQ(queue->positionMs, 61500);
    EXPECT_EQ(queue->changedBy, "DSub");
    // The variable still holds the queue of "shop"; reading for a user without one has to clear
    // it, or one user would see another's songs.
    ASSERT_TRUE(ReadPlayQueue(database, "cathy", queue).ok);
    EXPECT_FALSE(queue);
    // Saving an empty queue takes away the stored one, and the next read finds none rather than an
    // empty queue.
    ASSERT_TRUE(SavePlayQueue(database, "shop", PlayQueue{}).ok);
    ASSERT_TRUE(ReadPlayQueue(database, "shop", queue).ok);
    EXPECT_FALSE(queue);
}

// The player API of a real store, as the HTTP service hands it over.
class SubsonicSectionEditTest : public StoreFixture {
protected:
    void SetUp() override {
        WriteSeed("[]");
        Open();
        // The handler uses store_ on every request, so the store has to be open before the first
        // one arrives.
        player_.Connect([this](const web::Request& request) {
            // The exchange empties the hook before running it, so it fires on the first POST only.
            // If it fired on the repeated POST too, that attempt would also meet a newer copy.
            if (request.method == "POST" && beforeSave_) std::exchange(beforeSave_, nullptr)();
            web::Response response;
            AnswerPlayerApi(*store_, request, response);
            return response;
        });
    }
    LocalPlayer player_;
    std::function<void()> beforeSave_;  // a screen that saves just before the app does
};

TEST_F(SubsonicSectionEditTest, AnEditMeetingAScreensSaveIsMadeAgainOnTheNewerCopy) {
    int64_t before = 0, revision = 0;
    ASSERT_TRUE(store_->GetRevision("library", before).ok);
    // This save lands after the edit has read the section and before its own save arrives, so the
    // edit is based on an outdated copy.
    beforeSave_ = [this] { Put("library", R"([{"id":"from-screen"}])"); };
    int runs = 0;
    // The function may run more than once, so it works from the copy it is handed and keeps no
    // list between runs. An empty result means there is nothing to save.
    const Status edited = EditPlayerSection(player_, "library", [&](const json::value& current) -> std::optional<json::value> {
        ++runs;
        json::array library = current.as_array();
        if (!AddTrackOnce(library, Track("from-app"))) return std::nullopt;
        return library;
    });
    ASSERT_TRUE(edited.ok) << edited.message;
    // One run on the outdated copy and one on the newer copy; a single run would mean the screen's
    // track was overwritten or the edit lost.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Keys(ParseJson(Section("library"))->as_array()), (std::vector<std::string>{"from-screen", "from-app"}));
    ASSERT_TRUE(store_->GetRevision("library", revision).ok);
    // The refused attempt must not count as a revision, otherwise this would be three.
    EXPECT_EQ(revision, before + 2);  // the screen's save and the app's

    // An edit with nothing to change saves nothing.
    ASSERT_TRUE(EditPlayerSection(player_, "library", [](const json::value&) { return std::optional<json::value>(); }).ok);
    ASSERT_TRUE(store_->GetRevision("library", revision).ok);
    EXPECT_EQ(revision, before + 2);

    json::value read;
    ASSERT_TRUE(ReadPlayerSection(player_, "library", read).ok);
    EXPECT_EQ(read.as_array().size(), 2u);
}

TEST_F(SubsonicSectionEditTest, WithoutAPlayerNothingIsSaidToBeSaved) {
    // Connect is not called on this player, so there is nobody to answer; both calls have to
    // report failure instead of an empty success.
    LocalPlayer unconnected;
    json::value read;
    EXPECT_FALSE(ReadPlayerSection(unconnected, "library", read).ok);
    EXPECT_FALSE(EditPlayerSection(unconnected, "library", [](const json::value& v) { return std::optional<json::value>(v); }).ok);
}

TEST(SubsonicNowPlaying, EachUserPlaysOneSongNewestFirstAndStaleReportsAreForgotten) {
    NowPlaying playing;
    // Times are handed in as arguments, so the test can move minutes ahead without waiting.
    const auto start = NowPlaying::Clock::now();
    playing.Playing("shop", "tr0-a", "DSub", start);
    playing.Playing("cathy", "tr0-b", "Symfonium", start + std::chrono::minutes(5));
    playing.Playing("shop", "tr0-c", "DSub", start + std::chrono::minutes(10));  // the next song replaces the first
    std::vector<std::string> songs;
    for (const auto& entry : playing.Current(start + std::chrono::minutes(12))) songs.push_back(entry.userName + ":" + entry.songId);
    // The order follows the time of the report: "shop" at minute 10 comes before "cathy" at minute
    // 5, and tr0-a is gone because its user moved on.
    EXPECT_EQ(songs, (std::vector<std::string>{"shop:tr0-c", "cathy:tr0-b"}));

    // This is one second past the limit for the report of "cathy". The one from "shop" is five
    // minutes younger and therefore still counts.
    const auto later = playing.Current(start + std::chrono::minutes(5) + NowPlaying::kForgetAfter + std::chrono::seconds(1));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].userName, "shop");
}
