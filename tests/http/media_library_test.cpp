/*
 * Drives the media service over HTTP against folders written on disk, and checks how music files
 * become named, ordered and playable tracks. A typical test writes files through folder_, posts a
 * scan, then reads the JSON tracks or follows the localUrl and artwork links they carry. Ids are
 * handed out as files are first scanned and survive a restart, so the literal loc_ numbers hold
 * only for the exact sequence of scans written here. Some tests change the environment of the
 * whole process, which the running service sees at its next request.
 */
#include "tests/support/id3v1_tag.h"
#include "tests/support/media_fixture.h"
#include "tests/support/tagged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

using namespace std::string_literals;

namespace {


// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // A null value removes the variable for the object's life. name is kept as a bare pointer and
    // used again in the destructor, so it must outlive the object, as a string literal does.
    // setenv copies value, so the c_str() of a temporary is enough.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied before setenv runs, because the pointer from getenv may stop being valid once the
        // variable changes. An empty old_ means the variable was unset, not that it was blank.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Reads how long the kernel lets a lease holder delay another opener. If the file cannot be opened
// the result stays 0, which the caller's minimum treats as too short.
int LeaseBreakSeconds() {
    int seconds = 0;
    std::ifstream("/proc/sys/fs/lease-break-time") >> seconds;
    return seconds;
}

// Returns a pointer into tracks, not a copy, so the array must stay alive while the result is
// used. The first match wins, and nullptr means that no track has the name.
const boost::json::object* TrackNamed(const boost::json::array& tracks, const std::string& fileName) {
    for (const auto& track : tracks)
        if (GetString(track.as_object(), "fileName") == fileName) return &track.as_object();
    return nullptr;
}

}  // namespace

class MediaLibraryTest : public MediaFixture {
protected:
    void SetUp() override { StartMedia(); }
    boost::json::object Scan(const std::string& folder) {
        return Json(Post("/api/media/scan-folder", R"({"folder":)" + Quoted(folder) + "}"));
    }
};

TEST_F(MediaLibraryTest, TracksTakeTheirNamesFromTagsFileNamesAndFolders) {
    folder_.Write("Music/Jazz/tagged.mp3", std::string(400, '\xFF') + Id3v1Tag("Caf\xE9", "Bj\xF6rk", "Night"));
    folder_.Write("Music/Jazz/Artist Name - Song Title.mp3", std::string(400, '\xFF'));
    folder_.Write("Music/Jazz/Tag Only - Title.mp3", std::string(400, '\xFF') + Id3v1Tag("From Tag", "", ""));
    folder_.Write("Music/Jazz/ - Leading Dash.ogg", "ogg");
    folder_.Write("Music/Jazz/my_song.FLAC", "flac");
    // The next three must not be counted: a name without an audio ending, a hidden file, and audio
    // inside a hidden folder.
    folder_.Write("Music/Jazz/notes.txt", "text");
    folder_.Write("Music/Jazz/.hidden.mp3", "hidden");
    folder_.Write("Music/.cache/inside.mp3", "hidden folder");
    folder_.Write("Music/\xFF\xFEodd.wav", "not utf-8");

    const boost::json::object answer = Scan(folder_.Path("Music"));
    EXPECT_EQ(answer.at("ok"), true);
    EXPECT_EQ(GetString(answer, "folder"), folder_.Path("Music"));
    EXPECT_EQ(answer.at("count"), 6);
    const boost::json::array& tracks = answer.at("tracks").as_array();
    ASSERT_EQ(tracks.size(), 6u);

    // Each case pins a rule for filling gaps. Without a tag, "Artist - Title" is split at the
    // dash, but an empty part before the dash prevents that. A tag with just a title also keeps
    // the file name out of it, so "Tag Only - Title.mp3" gets Local Artist. A missing album takes
    // the folder's name, and underscores become spaces.
    const struct {
        const char* fileName;
        const char* title;
        const char* artist;
        const char* album;
        const char* folder;
        const char* ext;
    } cases[] = {
        {"tagged.mp3", "Caf\xC3\xA9", "Bj\xC3\xB6rk", "Night", "Jazz", "mp3"},
        {"Artist Name - Song Title.mp3", "Song Title", "Artist Name", "Jazz", "Jazz", "mp3"},
        {"Tag Only - Title.mp3", "From Tag", "Local Artist", "Jazz", "Jazz", "mp3"},
        {" - Leading Dash.ogg", " - Leading Dash", "Local Artist", "Jazz", "Jazz", "ogg"},
        {"my_song.FLAC", "my song", "Local Artist", "Jazz", "Jazz", "flac"},
    };
    for (const auto& c : cases) {
        const boost::json::object* track = TrackNamed(tracks, c.fileName);
        ASSERT_NE(track, nullptr) << c.fileName;
        EXPECT_EQ(GetString(*track, "title"), c.title) << c.fileName;
        EXPECT_EQ(GetString(*track, "artist"), c.artist) << c.fileName;
        EXPECT_EQ(GetString(*track, "album"), c.album) << c.fileName;
        EXPECT_EQ(GetString(*track, "folder"), c.folder) << c.fileName;
        EXPECT_EQ(GetString(*track, "ext"), c.ext) << c.fileName;
        EXPECT_EQ(GetString(*track, "source"), "device");
        EXPECT_EQ(GetString(*track, "localUrl"), "/api/media/local/" + GetString(*track, "id"));
    }
    // The file name that is not UTF-8 still gives valid JSON, and the file still plays by its id.
    const boost::json::object* odd = TrackNamed(tracks, "\xEF\xBF\xBD\xEF\xBF\xBDodd.wav");
    // The bytes FF and FE each became one replacement character, EF BF BD. The name shown no
    // longer matches the one on disk, so playback depends on the id.
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(GetString(*odd, "folder"), "Music");
    EXPECT_EQ(Get(GetString(*odd, "localUrl")).body, "not utf-8");
    EXPECT_EQ(TrackNamed(tracks, "tagged.mp3")->at("sizeBytes"), 528);
}

TEST_F(MediaLibraryTest, ScansListTracksByFolderThenTrackNumberThenTitle) {
    const auto tagged = [&](const std::string& path, const std::string& title, unsigned number) {
        folder_.Write(path, tagged::MpegFrames(5));
        tagged::TagMp3(folder_.Path(path), {title, "", "", false, number}, 4, TagLib::String::UTF8);
    };
    // Created in an order unlike the expected one, so that no file-system order passes by chance.
    tagged("Music/B Side/one.mp3", "Zebra", 1);
    folder_.Write("Music/B Side/beta.mp3", "untagged");
    folder_.Write("Music/B Side/alpha.mp3", "untagged");
    tagged("Music/B Side/two.mp3", "Apple", 2);
    // As text "10.mp3" sorts before "9.mp3", so Nine coming first shows that track numbers are
    // compared as numbers. The folder must also land between A and B Side, where a plain byte
    // comparison would put it after both.
    tagged("Music/a side/10.mp3", "Ten", 10);
    tagged("Music/a side/9.mp3", "Nine", 9);
    tagged("Music/A/x.mp3", "In A", 3);
    folder_.Write("Music/Top Level.mp3", "untagged");
    tagged("Music/B Side/Deeper/d.mp3", "Deeper", 1);

    std::vector<std::string> titles;
    const boost::json::object answer = Scan(folder_.Path("Music"));
    for (const auto& track : answer.at("tracks").as_array())
        titles.push_back(GetString(track.as_object(), "title"));
    // The folder's own files first, folders by name without case, numbered tracks before
    // unnumbered ones, then titles; a subfolder after its parent's files.
    EXPECT_EQ(titles, (std::vector<std::string>{"Top Level", "In A", "Nine", "Ten", "Zebra", "Apple", "alpha", "beta",
                                                "Deeper"}));
}

TEST_F(MediaLibraryTest, ScannedTracksPlayByIdUntilTheirFileGoes) {
    const std::string song(5000, 's');
    folder_.Write("Music/a.mp3", song);
    const boost::json::object first = Scan(folder_.Path("Music"));
    const std::string url = GetString(first.at("tracks").as_array()[0].as_object(), "localUrl");
    EXPECT_EQ(url, "/api/media/local/loc_1");

    EXPECT_EQ(Get(url).body, song);
    // The id is matched without regard to case. "bytes=-10" asks for the last ten bytes, which
    // start at offset 4990 of 5000.
    const HttpReply range = Get("/api/media/local/LOC_1", {"Range: bytes=-10"});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, song.substr(4990));
    // A second scan, and a restart, keep the id.
    folder_.Write("Music/b.mp3", "b");
    const boost::json::object second = Scan(folder_.Path("Music"));
    const boost::json::object* again = TrackNamed(second.at("tracks").as_array(), "a.mp3");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetString(*again, "id"), "loc_1");
    EXPECT_EQ(GetString(*TrackNamed(second.at("tracks").as_array(), "b.mp3"), "id"), "loc_2");
    // No scan comes between the restart and the next request, so the id has to be resolved from
    // stored state and not from a list in memory.
    StartMedia();
    EXPECT_EQ(Get(url).body, song);
    EXPECT_EQ(GetString(*TrackNamed(Scan(folder_.Path("Music")).at("tracks").as_array(), "a.mp3"), "id"), "loc_1");

    std::filesystem::remove(folder_.Path("Music/a.mp3"));
    // The answer is the same for a deleted file, an id never given out, an empty id and text that
    // is not an id. b.mp3 still exists as loc_2, so the 404 for "loc%5F2" shows that an escaped
    // underscore is not accepted.
    for (const char* gone : {"/api/media/local/loc_1", "/api/media/local/loc_99", "/api/media/local/",
                             "/api/media/local/loc%5F2", "/api/media/local/..%2F..%2Fetc%2Fpasswd"}) {
        const HttpReply reply = Get(gone);
        EXPECT_EQ(reply.status, 404) << gone;
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"Local track could not be found. Re-scan your music folder."})");
    }
}

// A file another program holds with a write lease makes whoever opens it wait
// until the lease is given up (or the kernel's lease-break time passes).
TEST_F(MediaLibraryTest, PlaybackGoesOnWhileAScanWaitsForAMusicFile) {
    const std::string song(3000, 'k');
    folder_.Write("Music/known.mp3", song);
    const std::string url = GetString(Scan(folder_.Path("Music")).at("tracks").as_array()[0].as_object(), "localUrl");
    folder_.Write("Music/waiting.mp3", tagged::MpegFrames(4));

    const int held = ::open(folder_.Path("Music/waiting.mp3").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // A lease break sends SIGIO to the holder, and the default action of that signal ends the
    // process. The old handler is put back on both ways out.
    const auto ignoredSignal = ::signal(SIGIO, SIG_IGN);  // the lease break is noticed by polling
    // The break time must exceed the 20 seconds playback is given below. Otherwise the kernel
    // could end the lease by itself, the scan would move on, and playback would succeed without
    // having overtaken anything.
    if (::fcntl(held, F_SETLEASE, F_WRLCK) != 0 || LeaseBreakSeconds() < 30) {
        ::close(held);
        ::signal(SIGIO, ignoredSignal);
        GTEST_SKIP() << "file leases are not available here";
    }
    auto scan = std::async(std::launch::async, [&] { return Scan(folder_.Path("Music")); });
    bool scanWaits = false;
    // Polls for up to about ten seconds. While a break is pending, F_GETLEASE gives the type the
    // lease must change to, so F_UNLCK means another open is waiting.
    for (int i = 0; i < 1000 && !scanWaits; ++i) {
        scanWaits = ::fcntl(held, F_GETLEASE) == F_UNLCK;  // someone is opening the file
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(scanWaits);

    auto playback = std::async(std::launch::async, [&] { return Get(url); });
    // The result is only stored here, and the lease is released before it is asserted. Returning
    // early with the lease held would leave the destructors of the std::async futures waiting for
    // a scan that is still blocked.
    const bool played = playback.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::fcntl(held, F_SETLEASE, F_UNLCK);
    ::close(held);
    ::signal(SIGIO, ignoredSignal);
    ASSERT_TRUE(played) << "playback waited for the scan";
    EXPECT_EQ(playback.get().body, song);
    EXPECT_EQ(scan.get().at("count"), 2);
}

TEST_F(MediaLibraryTest, ScansAreBoundedInCountAndDepth) {
    for (int i = 0; i < 1000; ++i) folder_.Write("Many/t" + std::to_string(i) + ".mp3", "x");
    const boost::json::object many = Scan(folder_.Path("Many"));
    EXPECT_EQ(many.at("count"), 800);
    EXPECT_EQ(many.at("tracks").as_array().size(), 800u);
    // A rescan finds the same files under the same ids and adds none.
    const boost::json::object again = Scan(folder_.Path("Many"));
    EXPECT_EQ(again.at("tracks"), many.at("tracks"));
    folder_.Write("Many2/new.mp3", "x");
    // The next free id is 801: the 200 files past the limit took no id, and the rescan used up
    // none either.
    EXPECT_EQ(GetString(Scan(folder_.Path("Many2")).at("tracks").as_array()[0].as_object(), "id"), "loc_801");

    // A scan reads files up to four folder levels below its start, so Deep/1/2/3/4 is read and
    // Deep/1/2/3/4/5 is not.
    folder_.Write("Deep/1/2/3/4/four.mp3", "x");
    folder_.Write("Deep/1/2/3/4/5/five.mp3", "x");
    const boost::json::object deep = Scan(folder_.Path("Deep"));
    ASSERT_EQ(deep.at("count"), 1);
    EXPECT_EQ(GetString(deep.at("tracks").as_array()[0].as_object(), "fileName"), "four.mp3");
}

TEST_F(MediaLibraryTest, TaggedFilesShowTheirDetailsAndServeTheirCover) {
    // An ID3v1 title holds 30 bytes at most, so this one comes back whole only if it is read from
    // another kind of tag.
    const std::string title = "A title much longer than thirty characters — with UTF-8";
    folder_.Write("Music/cover.mp3", tagged::MpegFrames(100));
    tagged::TagMp3(folder_.Path("Music/cover.mp3"), {title, "Ånnä", "Disc", true}, 4, TagLib::String::UTF8);
    folder_.Write("Music/plain.mp3", tagged::MpegFrames(10));

    const boost::json::array tracks = Scan(folder_.Path("Music")).at("tracks").as_array();
    const boost::json::object* cover = TrackNamed(tracks, "cover.mp3");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(GetString(*cover, "title"), title);
    EXPECT_EQ(GetString(*cover, "artist"), "Ånnä");
    // An MPEG-1 Layer III frame holds 1152 samples, so 100 frames at 44.1 kHz last about 2.61
    // seconds. The track number, year and genre are not in the initialiser above, so they come
    // from TagMp3's own defaults.
    EXPECT_NEAR(cover->at("durationSeconds").to_number<double>(), 2.6, 0.1);
    EXPECT_EQ(cover->at("trackNumber"), 7);
    EXPECT_EQ(cover->at("year"), 2021);
    EXPECT_EQ(GetString(*cover, "genre"), "Jazz");
    // The added members follow the ones every track has.
    std::vector<std::string> keys;
    // Boost.JSON iterates members in insertion order, so comparing the keys checks their order as
    // well as their presence.
    for (const auto& member : *cover) keys.emplace_back(member.key());
    const std::vector<std::string> order = {"id", "title", "artist", "album", "folder", "fileName", "sizeBytes",
                                            "ext", "localUrl", "source", "durationSeconds", "trackNumber",
                                            "year", "genre", "artwork"};
    EXPECT_EQ(keys, order);

    const HttpReply art = Get(GetString(*cover, "artwork"));
    EXPECT_EQ(art.status, 200);
    EXPECT_EQ(art.body, tagged::PngBytes());
    EXPECT_EQ(art.Header("Content-Type"), "image/png");
    EXPECT_NE(art.Header("Cache-Control").find("max-age="), std::string::npos);

    const boost::json::object* plain = TrackNamed(tracks, "plain.mp3");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->contains("artwork"));
    for (const std::string& none : {"/api/media/local-art/" + GetString(*plain, "id"), "/api/media/local-art/loc_999"s}) {
        const HttpReply reply = Get(none);
        EXPECT_EQ(reply.status, 404) << none;
        EXPECT_EQ(Json(reply).at("ok"), false) << none;
    }
}

TEST_F(MediaLibraryTest, MissingFoldersAndTheDefaultFolder) {
    const std::string missing = R"({"ok":false,"error":"That folder could not be found on this device.","tracks":[]})";
    EXPECT_EQ(Post("/api/media/scan-folder", R"({"folder":"/no/such/folder"})").body, missing);
    folder_.Write("plain-file", "x");
    EXPECT_EQ(Post("/api/media/scan-folder", R"({"folder":)" + Quoted(folder_.Path("plain-file")) + "}").body, missing);

    folder_.Write("home/Music/x.mp3", "x");
    folder_.Write("profile/Downloads/y.mp3", "y");
    {
        // USERPROFILE has to be removed, because it takes precedence over HOME and may be set
        // where the tests run. A folder of blanks counts as none given.
        ScopedEnvironment profile("USERPROFILE", nullptr);
        ScopedEnvironment home("HOME", folder_.Path("home").c_str());
        const boost::json::object answer = Json(Post("/api/media/scan-folder", R"({"folder":"  "})"));
        EXPECT_EQ(GetString(answer, "folder"), folder_.Path("home/Music"));
        EXPECT_EQ(answer.at("count"), 1);
    }
    {
        // USERPROFILE wins over HOME; without a Music folder there, Downloads is used.
        ScopedEnvironment profile("USERPROFILE", folder_.Path("profile").c_str());
        ScopedEnvironment home("HOME", folder_.Path("home").c_str());
        // home/Music still exists, so the answer shows that Downloads under USERPROFILE is
        // preferred to the Music folder under HOME.
        const boost::json::object answer = Json(Post("/api/media/scan-folder", "{}"));
        EXPECT_EQ(GetString(answer, "folder"), folder_.Path("profile/Downloads"));
        EXPECT_EQ(GetString(answer.at("tracks").as_array()[0].as_object(), "fileName"), "y.mp3");
    }
}

TEST_F(MediaLibraryTest, TheFolderDialogIsTheDesktopsZenity) {
    const std::string bin = folder_.Path("bin");
    // The script logs its arguments one per line, prints zenity.answer and ends with ZENITY_EXIT
    // or 0. cat's error output is dropped because a case below removes the answer file.
    folder_.Write("bin/zenity", "#!/bin/sh\n"
                                "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"" +
                                    folder_.Path("zenity.log") + "\"\n"
                                    "cat \"" + folder_.Path("zenity.answer") + "\" 2>/dev/null\n"
                                    "exit ${ZENITY_EXIT:-0}\n");
    ::chmod((bin + "/zenity").c_str(), 0755);
    // The folder goes in front so that the script is found before an installed zenity. The rest of
    // PATH stays because the script needs cat.
    const std::string path = bin + ":" + std::getenv("PATH");
    ScopedEnvironment onPath("PATH", path.c_str());
    ScopedEnvironment desktop("DISPLAY", ":7");

    folder_.Write("zenity.answer", "  /home/user/Música \n");
    EXPECT_EQ(Post("/api/media/pick-folder", "").body, R"({"ok":true,"folder":"/home/user/Música"})");
    EXPECT_EQ(folder_.Read("zenity.log"), "--file-selection\n--directory\n--title=Choose your Music folder\n");

    std::filesystem::remove(folder_.Path("zenity.answer"));
    {
        ScopedEnvironment cancelled("ZENITY_EXIT", "1");
        EXPECT_EQ(Post("/api/media/pick-folder", "").body, R"({"ok":false,"cancelled":true})");
    }
    // Without the dialog program, or without a desktop, the answer says no dialog can be shown here.
    const std::string unavailable = R"({"ok":false,"cancelled":true,"dialogUnavailable":true})";
    {
        ScopedEnvironment noDialog("PATH", "/nonexistent");
        EXPECT_EQ(Post("/api/media/pick-folder", "").body, unavailable);
    }
    // Earlier runs left this log, so it must go before its absence can prove anything. PATH leads
    // to the script again by now, which leaves the missing display as the reason for the refusal.
    std::filesystem::remove(folder_.Path("zenity.log"));
    ScopedEnvironment noDisplay("DISPLAY", nullptr);
    ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(Post("/api/media/pick-folder", "").body, unavailable);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("zenity.log")));  // nothing was started
}

TEST_F(MediaLibraryTest, LinksAreFollowedOnlyToAudioFilesAndFolders) {
    const std::string song(600, 's');
    folder_.Write("Elsewhere/real.flac", song);
    folder_.Write("Elsewhere/secret.txt", "not music");
    folder_.Write("Elsewhere/Album/inside.mp3", song);
    folder_.Write("Music/own.mp3", song);
    const auto link = [&](const std::string& target, const std::string& name) {
        std::filesystem::create_symlink(target, folder_.Path("Music/" + name));
    };
    // A track keeps the link's own name, but the target decides whether it counts. "linked
    // song.mp3" leads to a .flac and is listed, even through a second link. "cover.mp3" leads to a
    // .txt and is left out, as are a device, a missing target and a folder that leads back to the
    // scanned one.
    link(folder_.Path("Elsewhere/real.flac"), "linked song.mp3");
    link(folder_.Path("Music/linked song.mp3"), "link to link.ogg");
    link(folder_.Path("Elsewhere/secret.txt"), "cover.mp3");
    link("/dev/zero", "zero.mp3");
    link(folder_.Path("Elsewhere/nothing.mp3"), "dangling.mp3");
    link(folder_.Path("Elsewhere/Album"), "Album");
    link(folder_.Path("Music"), "loop");  // would list every track again at each level

    const boost::json::object answer = Scan(folder_.Path("Music"));
    std::vector<std::string> names;
    for (const auto& track : answer.at("tracks").as_array()) names.push_back(GetString(track.as_object(), "fileName"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inside.mp3", "link to link.ogg", "linked song.mp3", "own.mp3"}));

    // A linked track plays the file it stands for.
    const boost::json::object* linked = TrackNamed(answer.at("tracks").as_array(), "linked song.mp3");
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(Get(GetString(*linked, "localUrl")).body, song);
}
