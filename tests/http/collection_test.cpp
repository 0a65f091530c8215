/*
 * Checks how tracks from the saved catalogue, scanned folders, downloads and uploads end up as
 * albums, artists, genres and years. Most tests work over HTTP: they start the engine, change the
 * music and read the lists again, and a track's place shows in which album lookup finds it. The
 * others open a store and an index of their own on one database file, to query the tables or call
 * the read functions directly. Where such a store reports its saves to the index, the listener is
 * set before the index opens and removed before the index is destroyed.
 */
#include "collection/collection_queries.h"
#include "lib/crypto/base64.h"
#include "tests/support/collection_fixture.h"
#include "tests/support/tagged_files.h"
#include "workspace/backup/database_snapshot.h"

#include <filesystem>

namespace {

// The members are JSON text put in as it stands, without a comma at either end. The id goes
// unescaped into both id and url, so it must contain nothing that JSON would need escaped.
std::string Track(const std::string& id, const std::string& members) {
    return R"({"id":")" + id + R"(","url":"https://media.example.org/)" + id + R"(.mp3")" +
           (members.empty() ? "" : "," + members) + "}";
}

std::string List(const std::vector<std::string>& tracks) {
    std::string text = "[";
    // The text is longer than its opening bracket from the second track on, which is when a comma
    // is due; an empty list gives [].
    for (const std::string& track : tracks) text += (text.size() > 1 ? "," : "") + track;
    return text + "]";
}

// A tagged MP3 of a few frames.
std::string TaggedMp3(const ProgramFolder& folder, const std::string& relative, const tagged::Fields& fields) {
    // Tagging needs a file to work on, so the bare frames are written first, and the file is read
    // back last so that the returned bytes include the tag.
    folder.Write(relative, tagged::MpegFrames(20));
    tagged::TagMp3(folder.Path(relative), fields, 4, TagLib::String::UTF8);
    return folder.Read(relative);
}

// The albums' titles in the index, in order.
std::vector<std::string> AlbumTitles(collection::CollectionIndex& index) {
    std::vector<std::string> titles;
    index.Read([&](sqlite::Database& db) {
        sqlite::Statement query;
        if (Status prepared = query.Prepare(db, "SELECT title FROM collection_albums ORDER BY title"); !prepared.ok)
            return prepared;
        while (query.Next() == sqlite::Statement::Step::Row) titles.emplace_back(query.ColumnText(0));
        return Status::Success();
    });
    return titles;
}

}  // namespace

class CollectionTest : public CollectionFixture {};

TEST_F(CollectionTest, AlbumsAreGroupedByTitleAndAlbumArtist) {
    StartCollection();
    // The q and a tracks share an album title and differ by artist, so they make two albums. a2
    // differs from a1 in letter case and spaces alone. The v tracks name an album artist and the c
    // tracks carry the compilation flag; both pairs have two performers and must still stay
    // together. n1 has a title and nothing else.
    SaveCatalog(List({
        Track("q1", R"("title":"Bohemian","artist":"Queen","album":"Greatest Hits","genre":"Rock","trackNumber":2)"),
        Track("q2", R"("title":"Another One","artist":"Queen","album":"Greatest Hits","genre":"Rock","trackNumber":1)"),
        Track("a1", R"("title":"Waterloo","artist":"ABBA","album":"Greatest Hits","genre":"Pop")"),
        Track("a2", R"("title":"SOS","artist":"  abba ","album":"GREATEST  HITS","genre":"pop")"),
        Track("v1", R"("title":"One","artist":"Ann","album":"Now 80","albumArtist":"Various Artists")"),
        Track("v2", R"("title":"Two","artist":"Bob","album":"Now 80","albumArtist":"various artists")"),
        Track("c1", R"("title":"Three","artist":"Cid","album":"Hits 90","compilation":true)"),
        Track("c2", R"("title":"Four","artist":"Dee","album":"Hits 90","compilation":true)"),
        Track("s1", R"("title":"Svefn","artist":"Sigur Rós","album":"Ágætis byrjun","year":"1999-06-12","disc":2)"),
        Track("s2", R"("title":"Starálfur","artist":"SIGUR RÓS","album":"ÁGÆTIS BYRJUN","year":1999,"disc":1)"),
        Track("n1", R"("title":"Nameless")"),
    }));

    const boost::json::object queen = Album("Greatest Hits", "Queen");
    // Shown in one spelling of those seen, the same on every read.
    const boost::json::object abba = Album("GREATEST HITS", "ABBA");
    ASSERT_FALSE(queen.empty());
    ASSERT_FALSE(abba.empty()) << "one ABBA album whatever the letter case and spaces";
    EXPECT_NE(GetString(queen, "id"), GetString(abba, "id"));
    EXPECT_EQ(GetInt(queen, "trackCount", 0), 2);
    EXPECT_EQ(GetInt(abba, "trackCount", 0), 2);
    EXPECT_EQ(TrackTitles(GetString(queen, "id")), (std::vector<std::string>{"Another One", "Bohemian"}));

    for (const char* title : {"Now 80", "Hits 90"}) {
        const boost::json::object compilation = Album(title, "Various Artists");
        EXPECT_EQ(GetInt(compilation, "trackCount", 0), 2) << title << " stays one album";
    }

    const boost::json::object sigur = Album("ÁGÆTIS BYRJUN", "SIGUR RÓS");
    ASSERT_FALSE(sigur.empty()) << Read("/api/collection/albums?size=500").at("items");
    EXPECT_EQ(GetInt(sigur, "trackCount", 0), 2);
    // One track gives the year as a full date in text, the other as a number, and the album has
    // the bare year.
    EXPECT_EQ(GetInt(sigur, "year", 0), 1999);
    EXPECT_EQ(TrackTitles(GetString(sigur, "id")), (std::vector<std::string>{"Starálfur", "Svefn"})) << "disc order";

    // Missing names are filled in, so a track without album, artist or genre still has one of each
    // to be listed under.
    const boost::json::object unknown = Album("Unknown album", "Unknown artist");
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(GetString(unknown, "genre"), "Unknown genre");
    const boost::json::object page = Read("/api/collection/albums/" + GetString(unknown, "id"));
    const boost::json::object& nameless = page.at("tracks").as_array().at(0).as_object();
    EXPECT_EQ(GetString(nameless, "id"), "n1");
    EXPECT_EQ(GetString(nameless, "url"), "https://media.example.org/n1.mp3");
    EXPECT_EQ(GetString(nameless, "source"), "catalog");
    EXPECT_EQ(GetString(nameless, "albumId"), GetString(unknown, "id"));

    // Artists here are those the albums are filed under. Ann, Bob, Cid and Dee appear only on
    // compilations and are absent; their four tracks count for Various Artists. The map is
    // compared as a whole, so an extra artist would fail too. The default of -1 keeps a missing
    // count from passing as a real one.
    std::map<std::string, std::pair<int64_t, int64_t>> artists;
    for (const auto& item : Items("/api/collection/artists?size=500"))
        artists[GetString(item.as_object(), "name")] = {GetInt(item.as_object(), "albumCount", -1),
                                                        GetInt(item.as_object(), "trackCount", -1)};
    EXPECT_EQ(artists, (std::map<std::string, std::pair<int64_t, int64_t>>{{"ABBA", {1, 2}},
                                                                           {"Queen", {1, 2}},
                                                                           {"SIGUR RÓS", {1, 2}},
                                                                           {"Unknown artist", {1, 1}},
                                                                           {"Various Artists", {2, 4}}}));

    // The 11 tracks are counted once each: the 2 Queen tracks are Rock, Pop and pop fold into one
    // genre of 2, and the 7 others name none.
    std::map<std::string, int64_t> genres;
    for (const auto& item : Items("/api/collection/genres"))
        genres[GetString(item.as_object(), "name")] = GetInt(item.as_object(), "trackCount", -1);
    EXPECT_EQ(genres, (std::map<std::string, int64_t>{{"Pop", 2}, {"Rock", 2}, {"Unknown genre", 7}}));
    EXPECT_EQ(Items("/api/collection/albums?genre=pop&size=500").size(), 1u);
    EXPECT_EQ(Items("/api/collection/albums?fromYear=1990&toYear=2000").size(), 1u);
    // Years come newest first, each with its album count.
    const auto years = Items("/api/collection/years");
    // Without this check an empty answer would pass both loops.
    ASSERT_FALSE(years.empty());
    for (size_t i = 1; i < years.size(); ++i)
        EXPECT_GT(GetInt(years[i - 1].as_object(), "year", 0), GetInt(years[i].as_object(), "year", 0));
    for (const auto& year : years) EXPECT_GE(GetInt(year.as_object(), "albumCount", 0), 1);
}

TEST_F(CollectionTest, EveryOrderPagesThroughEachAlbumOnce) {
    StartCollection();
    std::vector<std::string> tracks;
    // Seven titles, nine artists and four years are spread over 57 albums, so sorting by any one
    // of the three leaves ties, which is where pages could repeat or skip an album.
    for (int i = 0; i < 57; ++i)
        tracks.push_back(Track("t" + std::to_string(i), R"("title":"Song","artist":"Artist )" + std::to_string(i % 9) +
                                                            R"(","album":"Album )" + std::to_string(i % 7) +
                                                            R"(","year":)" + std::to_string(1990 + i % 4)));
    SaveCatalog(List(tracks));
    // Plays make "played" an order with ties to break.
    ASSERT_EQ(Post("/api/state/put", R"({"section":"recent","value":[{"id":"t3"},{"id":"t5"}]})").status, 200);
    // Below 63, every track has its own pair of artist (i % 9) and title (i % 7).
    const int64_t total = Read("/api/collection/albums").at("total").as_int64();
    EXPECT_EQ(total, 57);

    std::vector<std::string> firstRandom;
    // The seed rides along as a second query parameter, which works because sort is put last in
    // the address. Seed 7 must come before seed 8: its order is stored for the comparison.
    for (const std::string sort : {"name", "artist", "year", "added", "played", "random&seed=7", "random&seed=8"}) {
        std::vector<std::string> ids;
        // Offsets run from 0 to 60: five full pages, one of 7 albums and one past the end, which
        // must be empty.
        for (int offset = 0; offset < total + 10; offset += 10)
            for (const auto& item : Items("/api/collection/albums?size=10&offset=" + std::to_string(offset) + "&sort=" + sort))
                ids.push_back(GetString(item.as_object(), "id"));
        EXPECT_EQ(ids.size(), static_cast<size_t>(total)) << sort;
        // The count alone would also be right if one album came twice and another not at all.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << sort << " repeats an album";
        if (sort == "random&seed=7") firstRandom = ids;
        if (sort == "random&seed=8") {
            EXPECT_NE(ids, firstRandom) << "another seed, another order";
        }
    }
    std::vector<std::string> again;
    // The same seed asked for in one page of 500 gives what the pages of ten gave, so the order
    // hangs on the seed and not on the page size.
    for (const auto& item : Items("/api/collection/albums?size=500&sort=random&seed=7"))
        again.push_back(GetString(item.as_object(), "id"));
    EXPECT_EQ(again, firstRandom);

    const boost::json::array played = Items("/api/collection/albums?sort=played&size=2");
    for (const auto& item : played) EXPECT_EQ(GetInt(item.as_object(), "playCount", 0), 1);

    std::vector<std::string> artistIds;
    // 57 tracks over 9 artists give the first three 7 tracks and the others 6, so this order is
    // mostly ties. Pages of 4 hold 4, 4 and 1.
    for (int offset = 0; offset < 12; offset += 4)
        for (const auto& item : Items("/api/collection/artists?size=4&sort=tracks&offset=" + std::to_string(offset)))
            artistIds.push_back(GetString(item.as_object(), "id"));
    EXPECT_EQ(std::set<std::string>(artistIds.begin(), artistIds.end()).size(), 9u);
}

TEST_F(CollectionTest, IdsStayAcrossRestartsAndInstallations) {
    const std::string catalog =
        List({Track("x1", R"("title":"A","artist":"Mira","album":"Tides","artwork":"/api/track-icon/vinyl")"),
              Track("x2", R"("title":"B","artist":"Mira","album":"Harbour","artwork":"https://img.example.org/b c.jpg")")});
    StartCollection();
    SaveCatalog(catalog);
    const boost::json::array before = Items("/api/collection/albums");
    ASSERT_EQ(before.size(), 2u);
    RestartCollection();
    EXPECT_EQ(Items("/api/collection/albums"), before);

    // Another installation with the same music files it under the same ids.
    ProgramFolder second;
    Status status;
    auto store = TMusicDB::Open(second.Path("data/orvane_music.sqlite3"), second.Path("ui/music_seed.json"), status);
    // The catalogue is stored before the index opens, with no listener set, so the index has to
    // build itself from the database.
    ASSERT_TRUE(store && store->PutSection("catalog", catalog).ok);
    collection::CollectionIndex index(second.Path("data/orvane_music.sqlite3"), second.Path("data/media/"));
    ASSERT_TRUE(index.Open().ok);
    for (const auto& album : before) {
        std::string out;
        const std::string id = GetString(album.as_object(), "id");
        // The id comes from the first installation. Finding the same title under it here means
        // that ids follow from the music and not from the database they were made in.
        ASSERT_TRUE(index.Read([&](sqlite::Database& db) { return collection::ReadAlbum(db, id, out); }).ok);
        EXPECT_NE(out.find(JsonQuote(GetString(album.as_object(), "title"))), std::string::npos) << out;
    }

    // The cover redirects to the track's artwork. A path on this server is used as it stands; an
    // outside address goes through the icon route as a parameter, with its colon, slashes and
    // space encoded.
    const HttpReply tides = Get("/api/collection/cover/" + GetString(Album("Tides", "Mira"), "id"));
    EXPECT_EQ(tides.status, 302);
    EXPECT_EQ(tides.Header("Location"), "/api/track-icon/vinyl");
    const HttpReply harbour = Get("/api/collection/cover/" + GetString(Album("Harbour", "Mira"), "id"));
    EXPECT_EQ(harbour.Header("Location"), "/api/media/icon?url=https%3A%2F%2Fimg.example.org%2Fb%20c.jpg");
}

TEST_F(CollectionTest, UnknownIdsAndBadParametersAreRefused) {
    StartCollection();
    // There are two kinds of refusal: 404 for an id or route that does not exist, 400 for a
    // parameter whose value cannot be used.
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/api/collection/albums/al_0000000000000000", 404}, {"/api/collection/artists/nobody", 404},
        {"/api/collection/cover/al_0000000000000000", 404},  {"/api/collection/albums?sort=colour", 400},
        {"/api/collection/artists?offset=-1", 400},           {"/api/collection/genres?size=abc", 400},
        {"/api/collection/albums?fromYear=later", 400},       {"/api/collection/nothing", 404},
    };
    for (const auto& c : cases) {
        const boost::json::object answer = Read(c.target, c.status);
        EXPECT_FALSE(GetBool(answer, "ok", true)) << c.target;
        EXPECT_FALSE(GetString(answer, "error").empty()) << c.target;
    }
}

TEST_F(CollectionTest, SavesUpdateTheAlbumsTheyTouch) {
    StartCollection();
    SaveCatalog(List({Track("k1", R"("title":"One","artist":"Kai","album":"First")"),
                      Track("k2", R"("title":"Two","artist":"Kai","album":"First")"),
                      Track("k3", R"("title":"Three","artist":"Kai","album":"Second")")}));
    const boost::json::object first = Album("First", "Kai");
    ASSERT_EQ(GetInt(first, "trackCount", 0), 2);

    // One track moves to another album, one goes, one comes.
    SaveCatalog(List({Track("k1", R"("title":"One","artist":"Kai","album":"First")"),
                      Track("k2", R"("title":"Two","artist":"Kai","album":"Third")"),
                      Track("k4", R"("title":"Four","artist":"Lee","album":"Fourth","genre":"Folk")")}));
    const boost::json::object after = Album("First", "Kai");
    EXPECT_EQ(GetString(after, "id"), GetString(first, "id"));
    EXPECT_EQ(GetString(after, "added"), GetString(first, "added")) << "an album keeps the time it first came";
    EXPECT_EQ(GetInt(after, "trackCount", 0), 1);
    // A save replaces the whole list, so k3, which was not sent again, is removed, and this album
    // goes with its last track.
    EXPECT_TRUE(Album("Second", "Kai").empty());
    EXPECT_EQ(GetInt(Album("Third", "Kai"), "trackCount", 0), 1);
    EXPECT_EQ(GetInt(Album("Fourth", "Lee"), "trackCount", 0), 1);
    const boost::json::object kai = Read("/api/collection/artists/" + GetString(first, "artistId"));
    EXPECT_EQ(GetInt(*GetObject(kai, "artist"), "albumCount", 0), 2);
    EXPECT_EQ(GetArray(kai, "albums")->size(), 2u);
    EXPECT_EQ(Items("/api/collection/albums?genre=Folk").size(), 1u);

    // The start of a word is enough. It finds the album Fourth and the track Four, but not their
    // artist Lee, whose own name does not match.
    const boost::json::object search = Read("/api/collection/search?q=fou");
    EXPECT_EQ(GetArray(search, "albums")->size(), 1u);
    EXPECT_EQ(GetArray(search, "tracks")->size(), 1u);
    EXPECT_EQ(GetArray(search, "artists")->size(), 0u);
}

TEST_F(CollectionTest, ScannedFoldersComeAndGoWithTheirFiles) {
    StartCollection();
    TaggedMp3(folder_, "Music/Live/a.mp3", {"Opening", "Xan", "Live Set", false, 1});
    TaggedMp3(folder_, "Music/Live/b.mp3", {"Closing", "Yve", "Live Set", true, 2});
    TaggedMp3(folder_, "Music/Solo/c.mp3", {"Alone", "Zed", "", false, 1});
    const auto scan = [&] { return Post("/api/media/scan-folder", R"({"folder":)" + Quoted(folder_.Path("Music")) + "}"); };
    ASSERT_EQ(scan().status, 200);

    const boost::json::object live = Album("Live Set", "Various Artists");
    // Neither file names an album artist. Lying in one folder with one album title and two artists
    // is what makes them a compilation.
    ASSERT_EQ(GetInt(live, "trackCount", 0), 2) << "two artists in one folder under one album title";
    EXPECT_NE(GetString(live, "cover"), "");
    const boost::json::object page = Read("/api/collection/albums/" + GetString(live, "id"));
    const boost::json::object& opening = page.at("tracks").as_array().at(0).as_object();
    EXPECT_EQ(GetString(opening, "title"), "Opening");
    EXPECT_EQ(GetString(opening, "source"), "local");
    EXPECT_EQ(GetString(opening, "localUrl").rfind("/api/media/local/loc_", 0), 0u);
    EXPECT_EQ(GetInt(opening, "year", 0), 2021);
    EXPECT_EQ(GetInt(Album("Unknown album", "Zed"), "trackCount", 0), 1);

    // The file is removed without a call to the engine, so the next scan has to notice that it is
    // gone. The track left is then filed anew under its own artist.
    std::filesystem::remove(folder_.Path("Music/Live/b.mp3"));
    ASSERT_EQ(scan().status, 200);
    EXPECT_EQ(GetInt(Album("Live Set", "Xan"), "trackCount", 0), 1) << "alone again, no longer a compilation";
    EXPECT_TRUE(Album("Live Set", "Various Artists").empty());
}

TEST_F(CollectionTest, DownloadsAndUploadsJoinTheCollection) {
    tagged::Fields fields{"Night Drive", "Ola", "Roads", false, 3};
    const std::string song = TaggedMp3(folder_, "song.mp3", fields);
    web_.Answer("/song.mp3", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", song});
    StartCollection();
    ASSERT_EQ(Post("/api/media/download", R"({"url":)" + Quoted(web_.Url("/song.mp3")) + R"(,"id":"Night Drive"})").status, 200);
    const boost::json::object roads = Album("Roads", "Ola");
    ASSERT_EQ(GetInt(roads, "trackCount", 0), 1);
    const boost::json::object track =
        Read("/api/collection/albums/" + GetString(roads, "id")).at("tracks").as_array().at(0).as_object();
    // The id asked for becomes a file name, with the space turned into an underscore, and the
    // track is known by that name after "offline:".
    EXPECT_EQ(GetString(track, "id"), "offline:Night_Drive.mp3");
    EXPECT_EQ(GetString(track, "localUrl"), "/api/media/file/Night_Drive.mp3");
    EXPECT_EQ(GetString(track, "source"), "offline");

    // The same bytes under another name make a second track; equal content is not merged.
    const std::string body = R"({"fileName":"second.mp3","dataBase64":")" + Base64Encode(song) + R"("})";
    ASSERT_EQ(Post("/api/media/upload", body).status, 200);
    EXPECT_EQ(GetInt(Album("Roads", "Ola"), "trackCount", 0), 2);
    ASSERT_EQ(HttpFetch(port_, "DELETE", "/api/media/file/Night_Drive.mp3").status, 200);
    EXPECT_EQ(GetInt(Album("Roads", "Ola"), "trackCount", 0), 1);
}

TEST_F(CollectionTest, TracksByKeysComeOneForEachKeyInItsOrder) {
    ProgramFolder folder;
    Status status;
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), status);
    // The third id has an apostrophe, which would end a quoted string if keys were pasted into SQL
    // text.
    ASSERT_TRUE(store && store->PutSection("catalog", List({Track("k1", R"("title":"One","album":"A")"),
                                                            Track("k2", R"("title":"Two","album":"B")"),
                                                            Track("k'3", R"("title":"Three")")}))
                             .ok);
    collection::CollectionIndex index(folder.Path("data/orvane_music.sqlite3"), folder.Path("data/media/"));
    ASSERT_TRUE(index.Open().ok);
    std::string out;
    // The keys are out of catalogue order, k2 stands twice and gone is unknown. The answer must
    // have five entries in step with them, null for the unknown one, so that a caller can match
    // them by position.
    ASSERT_TRUE(index.Read([&](sqlite::Database& db) {
        return collection::ReadTracksByKeys(db, {"k2", "gone", "k'3", "k1", "k2"}, out);
    }).ok);
    std::vector<std::string> titles;
    const boost::json::value answer = *ParseJson(out);
    for (const auto& track : answer.as_object().at("tracks").as_array()) {
        if (track.is_null()) {
            titles.push_back("(unknown)");
            continue;
        }
        titles.push_back(GetString(track.as_object(), "title"));
        EXPECT_EQ(GetString(track.as_object(), "source"), "catalog");
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Two", "(unknown)", "Three", "One", "Two"}));

    // The player's own object of one of them, without what the collection adds for its lists.
    ASSERT_TRUE(index.Read([&](sqlite::Database& db) {
        return collection::ReadStoredTrack(db, collection::Source::Catalog, "k'3", out);
    }).ok);
    // Compared as objects, so the order of members does not matter, but an added source or albumId
    // would.
    EXPECT_EQ(ParseJson(out)->as_object(), ParseJson(Track("k'3", R"("title":"Three")"))->as_object());
    // The key exists in the catalogue, not among the local files. That is no error: the call
    // succeeds, and out, which still held the last answer, is emptied.
    ASSERT_TRUE(index.Read([&](sqlite::Database& db) {
        return collection::ReadStoredTrack(db, collection::Source::Local, "k'3", out);
    }).ok);
    EXPECT_EQ(out, "");
}

// A double album of a DJ mix tagged by four formats, each in its own way of
// naming the album artist and the disc.
TEST_F(CollectionTest, ScannedAlbumArtistAndDiscTagsGroupAndOrderAnAlbum) {
    StartCollection();
    const auto fields = [](const char* title, const char* artist, unsigned track, unsigned disc) {
        return tagged::Fields{title, artist, "Night Mix", false, track, "DJ Ola", disc};
    };
    TaggedMp3(folder_, "Music/Mix/a.mp3", fields("Last", "Ann", 1, 2));
    folder_.Write("Music/Mix/b.flac", tagged::FlacStream());
    tagged::TagFlac(folder_.Path("Music/Mix/b.flac"), fields("Second", "Bo", 2, 1));
    folder_.Write("Music/Mix/c.ogg", tagged::OggVorbisStream());
    tagged::TagOggVorbis(folder_.Path("Music/Mix/c.ogg"), fields("First", "Cy", 1, 1));
    folder_.Write("Music/Mix/d.m4a", tagged::M4aFile());
    tagged::TagM4a(folder_.Path("Music/Mix/d.m4a"), fields("Untracked", "Di", 0, 1));
    // No album artist: a compilation guessed from its two artists, beside the mix.
    TaggedMp3(folder_, "Music/Mix/e.mp3", {"Guess A", "Eve", "Night Mix", false, 1});
    TaggedMp3(folder_, "Music/Mix/f.mp3", {"Guess B", "Fay", "Night Mix", false, 2});
    ASSERT_EQ(Post("/api/media/scan-folder", R"({"folder":)" + Quoted(folder_.Path("Music")) + "}").status, 200);

    const boost::json::object mix = Album("Night Mix", "DJ Ola");
    ASSERT_EQ(GetInt(mix, "trackCount", 0), 4) << "filed under the album artist, not under each track's artist";
    // a.mp3 is written first but belongs last. Untracked has number 0 and would lead disc 1 if 0
    // were sorted as a number.
    EXPECT_EQ(TrackTitles(GetString(mix, "id")), (std::vector<std::string>{"First", "Second", "Untracked", "Last"}))
        << "disc, then track number (numbered first), then title";
    const boost::json::array tracks = Read("/api/collection/albums/" + GetString(mix, "id")).at("tracks").as_array();
    EXPECT_EQ(GetInt(tracks.at(3).as_object(), "disc", 0), 2);
    EXPECT_EQ(GetString(tracks.at(3).as_object(), "artist"), "Ann");
    EXPECT_EQ(GetInt(Album("Night Mix", "Various Artists"), "trackCount", 0), 2);
    for (const char* artist : {"Ann", "Bo", "Cy", "Di"}) EXPECT_TRUE(Album("Night Mix", artist).empty()) << artist;

    // A retag reaches the index at the next scan.
    TaggedMp3(folder_, "Music/Mix/a.mp3", fields("Last", "Ann", 1, 0));
    ASSERT_EQ(Post("/api/media/scan-folder", R"({"folder":)" + Quoted(folder_.Path("Music")) + "}").status, 200);
    // Last now ties with First at disc 1, track 1, and the title breaks the tie. The id from
    // before the retag still finds the album.
    EXPECT_EQ(TrackTitles(GetString(mix, "id")), (std::vector<std::string>{"First", "Last", "Second", "Untracked"}))
        << "no disc number is the first disc";
}

// Most catalogue tracks are filed as stored; those naming private members or
// written with escapes must come out exactly as the parser would give them.
TEST_F(CollectionTest, PrivateMembersNeverLeaveTheCatalogueAndEscapedTextIsDecoded) {
    StartCollection();
    // p1 carries two private members. The escapes of p2 reach the server undecoded, since a raw
    // string keeps its backslashes. p3 holds an album name inside a nested object, which a plain
    // text search could mistake for the track's own.
    SaveCatalog(List({Track("p1", R"("title":"Mail","artist":"Ann","album":"Letters","artist_email":"ann@example.org","phone":"555-0199")"),
                      Track("p2", R"("title":"Caf\u00e9 \"Noir\"","artist":"Ann","album":"Letters")"),
                      Track("p3", R"("title":"Plain","artist":"Ann","album":"Letters","year":1999,"extra":{"album":"Other"})")}));
    const boost::json::object letters = Album("Letters", "Ann");
    ASSERT_EQ(GetInt(letters, "trackCount", 0), 3) << "a nested album name is not the track's";
    EXPECT_EQ(GetInt(letters, "year", 0), 1999);
    const std::string page = Get("/api/collection/albums/" + GetString(letters, "id")).body;
    const std::string search = Get("/api/collection/search?q=ann").body;
    for (const std::string& body : {page, search}) {
        EXPECT_EQ(body.find("ann@example.org"), std::string::npos) << body;
        EXPECT_EQ(body.find("555-0199"), std::string::npos) << body;
    }
    // Shows that the page does hold the track with the private members; the loop above would pass
    // on a page without it.
    EXPECT_NE(page.find("\"Mail\""), std::string::npos);
    EXPECT_EQ(TrackTitles(GetString(letters, "id")), (std::vector<std::string>{"Café \"Noir\"", "Mail", "Plain"}));
}

// Two catalogue tracks under one id: the first one listed is the track, through
// unchanged, changed and removed texts alike.
TEST_F(CollectionTest, OfTwoTracksWithOneIdTheFirstListedStays) {
    StartCollection();
    const std::string second = Track("d1", R"("title":"Second","artist":"Ann","album":"Twice")");
    const auto titles = [&] { return TrackTitles(GetString(Album("Twice", "Ann"), "id")); };
    SaveCatalog(List({Track("d1", R"("title":"First","artist":"Ann","album":"Twice")"), second}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"First"}));
    // The first text changes while the second, under the same id, stays as it was: the unchanged
    // text must not take over.
    SaveCatalog(List({Track("d1", R"("title":"First again","artist":"Ann","album":"Twice")"), second}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"First again"}));
    // Neither text is new here, only their order, so comparing texts without their positions would
    // miss the change.
    SaveCatalog(List({second, Track("d1", R"("title":"First again","artist":"Ann","album":"Twice")")}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Second"}));
    // The removed text shares its id with the one that stays, so taking it out must not take out
    // the track.
    SaveCatalog(List({second}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Second"}));
}

// The first build runs beside the engine: saves made meanwhile are stored (they
// wait for the build's write, not fail), the first read waits for the build,
// and the save the index is told of last is what it shows.
TEST_F(CollectionTest, SavesDuringTheFirstBuildAreKeptAndShown) {
    std::vector<std::string> tracks;
    // Ten tracks in a row make a record and each record has one band: track 305 is on Record 30 by
    // Band 0. That gives 300 albums, and Debut below makes 301.
    for (int i = 0; i < 3000; ++i)
        tracks.push_back(Track("b" + std::to_string(i), R"("title":"Song )" + std::to_string(i) +
                                                            R"(","artist":"Band )" + std::to_string(i / 10 % 30) +
                                                            R"(","album":"Record )" + std::to_string(i / 10) + "\""));
    ProgramFolder folder;
    Status status;
    auto store = TMusicDB::Open(folder.Path("data/orvane_music.sqlite3"), folder.Path("ui/music_seed.json"), status);
    ASSERT_TRUE(store && store->PutSection("catalog", List(tracks)).ok);
    collection::CollectionIndex index(folder.Path("data/orvane_music.sqlite3"), folder.Path("data/media/"));
    // Set before Open, so that a save coming in just after the build starts cannot go by
    // unreported.
    store->SetSaveListener([&](std::string_view section, int64_t revision, std::string_view text) {
        index.SectionSaved(section, revision, text);
    });
    ASSERT_TRUE(index.Open().ok);

    tracks.push_back(Track("late", R"("title":"Late","artist":"Newcomer","album":"Debut")"));
    // A section that has nothing to do with the music still writes to the same database, so it too
    // may have to wait for the build.
    EXPECT_TRUE(store->PutSection("settings", R"({"volume":0.5})").ok);
    EXPECT_TRUE(store->PutSection("catalog", List(tracks)).ok);

    int64_t albums = 0;
    std::string debut;
    // Returns only when the build is over and the last reported save is worked in; without that
    // the count could fall short of 301.
    ASSERT_TRUE(index.Read([&](sqlite::Database& db) {
        sqlite::Statement count;
        if (Status prepared = count.Prepare(db, "SELECT COUNT(*) FROM collection_albums"); !prepared.ok) return prepared;
        if (count.Next() == sqlite::Statement::Step::Row) albums = count.ColumnInt64(0);
        sqlite::Statement named;
        if (Status prepared = named.Prepare(db, "SELECT artist FROM collection_albums WHERE title = 'Debut'"); !prepared.ok)
            return prepared;
        if (named.Next() == sqlite::Statement::Step::Row) debut = named.ColumnText(0);
        return Status::Success();
    }).ok);
    EXPECT_EQ(albums, 301);
    EXPECT_EQ(debut, "Newcomer");
    std::string settings;
    ASSERT_TRUE(store->GetSection("settings", settings).ok);
    EXPECT_EQ(settings, R"({"volume":0.5})");
    store->SetSaveListener(nullptr);
}

// A save compares the catalogue with what the tables hold, even when a restore
// has put older tables under the index since the last save.
TEST_F(CollectionTest, ASaveAfterARestoreComparesWithTheRestoredTables) {
    ProgramFolder folder;
    const std::string database = folder.Path("data/orvane_music.sqlite3");
    Status status;
    auto store = TMusicDB::Open(database, folder.Path("ui/music_seed.json"), status);
    ASSERT_TRUE(store) << status.message;
    collection::CollectionIndex index(database, folder.Path("data/media/"));
    store->SetSaveListener([&](std::string_view section, int64_t revision, std::string_view text) {
        index.SectionSaved(section, revision, text);
    });
    ASSERT_TRUE(index.Open().ok);
    // One track per save, with the album's name as its id, so each save drops the album before it
    // and adds a new one.
    const auto save = [&](const char* album) {
        ASSERT_TRUE(store->PutSection("catalog", List({Track(album, R"("title":"T","album":")" + std::string(album) + "\"")})).ok);
    };
    save("Alpha");
    ASSERT_EQ(AlbumTitles(index), std::vector<std::string>{"Alpha"});
    // The copy is taken with Alpha in both the catalogue and the index tables, which live in the
    // same file.
    const std::optional<std::string> copy = SnapshotDatabaseToFile(database, folder.Path("data"));
    ASSERT_TRUE(copy);
    save("Beta");
    ASSERT_EQ(AlbumTitles(index), std::vector<std::string>{"Beta"});

    TMusicDB::Revisions before{}, raised{};
    // Has to be read before the restore, which puts the copy's older state in place of the current
    // one.
    ASSERT_TRUE(store->GetRevisions(before).ok);
    ASSERT_TRUE(RestoreDatabaseFromCopy(database, *copy).ok);
    std::filesystem::remove(*copy);
    ASSERT_TRUE(store->RaiseRevisionsAbove(before, raised).ok);
    // The tables hold Alpha again, though the last save was Beta. A comparison with a remembered
    // Beta would try to remove that one and leave Alpha standing beside Gamma.
    save("Gamma");
    EXPECT_EQ(AlbumTitles(index), std::vector<std::string>{"Gamma"});
    store->SetSaveListener(nullptr);
}
