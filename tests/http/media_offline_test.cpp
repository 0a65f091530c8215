/*
 * Runs downloads, uploads, listing, deletion and radio recording through the service's HTTP
 * interface, with a fake web server as the source of audio. Results are checked in three places:
 * the JSON answers, the files in data/media, and the arguments and process ids logged for the curl
 * children. CurlRuns and CurlPids are indexed in start order, and starting a recording adds two
 * entries, a short probe and then the recording, so an index depends on the requests made before
 * it. Recording goes on in the background, so tests wait on the status or on a process before they
 * look at its results.
 */
#include "common/time_format.h"
#include "lib/crypto/base64.h"
#include "media/media_names.h"
#include "tests/support/media_fixture.h"
#include "tests/support/tagged_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// 2003 bytes, well above the size at which a download is taken for a failure: in the tests below a
// body of 17 bytes is refused and one of 600 is stored.
const std::string kAudio = "ID3" + std::string(2000, 'a');

// Signal 0 sends nothing and just asks whether the process exists. A zombie still exists, so this
// is true only once the child has ended and has been collected. Another error, such as EPERM,
// means that the process is there.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

class MediaOfflineTest : public MediaFixture {
protected:
    void SetUp() override {
        web_.Answer("/song.mp3", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", kAudio});
        StartMedia();
    }
    // fields is raw JSON placed straight after the url member, so it must be empty or begin with a
    // comma.
    HttpReply Download(const std::string& fields) {
        return Post("/api/media/download", R"({"url":)" + Quoted(web_.Url("/song.mp3")) + fields + "}");
    }
    // Polls the recording status until `done` says so (or about ten seconds pass).
    boost::json::object WaitForStatus(const std::function<bool(const boost::json::object&)>& done) {
        // After 200 tries at 50 ms the last status is returned even if done never agreed. A
        // timeout does not fail by itself, so callers have to check what they get.
        boost::json::object status;
        for (int i = 0; i < 200; ++i) {
            status = Json(Get("/api/media/record/status"));
            if (done(status)) break;
            std::this_thread::sleep_for(50ms);
        }
        return status;
    }
};

TEST_F(MediaOfflineTest, DownloadsAreStoredUnderSafeNames) {
    // An id is preferred to fileName, and fileName to the fixed audio.mp3. The id comes back as
    // sent, while the stored name has blanks turned into underscores and path parts removed.
    // Without an id, the stored name serves as the id. An ending such as exe is replaced by mp3.
    const struct {
        const char* fields;
        const char* id;
        const char* fileName;
    } cases[] = {
        {R"(,"id":"Song 1","ext":"m4a")", "Song 1", "Song_1.m4a"},
        {"", "audio.mp3", "audio.mp3"},
        {R"(,"fileName":"Night Drive","ext":"exe")", "Night_Drive.mp3", "Night_Drive.mp3"},
        {R"(,"id":"../../escape","fileName":"ignored")", "../../escape", "escape.mp3"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Download(c.fields);
        EXPECT_EQ(reply.status, 200) << reply.body;
        const boost::json::object answer = Json(reply);
        EXPECT_EQ(GetString(answer, "id"), c.id);
        EXPECT_EQ(GetString(answer, "fileName"), c.fileName);
        EXPECT_EQ(answer.at("sizeBytes"), static_cast<int64_t>(kAudio.size()));
        EXPECT_EQ(GetString(answer, "localUrl"), std::string("/api/media/file/") + c.fileName);
        EXPECT_EQ(folder_.Read("data/media/" + std::string(c.fileName)), kAudio);
    }
    // data/media/../../escape.mp3 would be this very path, so its absence shows that the id was
    // not used as a path.
    EXPECT_FALSE(FileExists(folder_.Path("escape.mp3")));
    EXPECT_EQ(MediaFolderNames(), (std::vector<std::string>{"Night_Drive.mp3", "Song_1.m4a", "audio.mp3", "escape.mp3"}));

    const std::vector<std::string> run = CurlRuns().at(0);
    ASSERT_GE(run.size(), 11u);
    // curl honours -q, which stops it from reading a user's settings file, only as the first
    // argument. The size limit of 209715200 bytes is 200 MiB.
    EXPECT_EQ(std::vector<std::string>(run.begin(), run.begin() + 9),
              (std::vector<std::string>{"-q", "-sS", "--max-time", "240", "--max-filesize", "209715200", "-A",
                                        "OrvaneMedia/1.1", "-o"}));
    // curl writes to a temporary name beside the final one, so a transfer that is still running
    // does not show up under the stored name.
    EXPECT_TRUE(std::regex_match(run[9], std::regex(".*/data/media/Song_1\\.m4a\\.[0-9-]+\\.tmp"))) << run[9];
    EXPECT_EQ(Joined(std::vector<std::string>(run.begin() + 10, run.end())), Joined(PinnedToFake(web_.Url("/song.mp3"))));
}

TEST_F(MediaOfflineTest, FailedDownloadsLeaveNothingBehind) {
    web_.Answer("/small", {FakeAnswer::Kind::Fixed, 404, "text/html", "<html>gone</html>"});
    web_.Answer("/page", {FakeAnswer::Kind::Fixed, 404, "text/html", std::string(600, 'h')});
    web_.Answer("/cut", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", ""});
    const std::string failed =
        R"({"ok":false,"error":"Could not save that audio file offline right now. Try again shortly."})";
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/a.mp3";
    for (const std::string& address : {web_.Url("/small"), closedPort}) {
        const HttpReply reply = Post("/api/media/download", R"({"url":)" + Quoted(address) + "}");
        EXPECT_EQ(reply.status, 502) << address;
        EXPECT_EQ(reply.body, failed);
    }
    // A large enough error page is stored like audio: the status is not examined.
    EXPECT_EQ(Post("/api/media/download", R"({"url":)" + Quoted(web_.Url("/page")) + R"(,"id":"page"})").status, 200);
    EXPECT_EQ(MediaFolderNames(), std::vector<std::string>{"page.mp3"});

    for (const char* address : {"ftp://a/b.mp3", "  ", "file:///etc/passwd"}) {
        const HttpReply reply = Post("/api/media/download", R"({"url":)" + Quoted(address) + "}");
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"Invalid audio link for offline download."})");
    }
}

TEST_F(MediaOfflineTest, ATransferCutShortIsAFailureNotAFile) {
    // Announces more than it sends: curl ends with an error after 600 bytes.
    web_.Answer("/short", {FakeAnswer::Kind::CutShort, 200, "audio/mpeg", std::string(600, 's')});
    // An endless body is cut at the size limit by the engine (curl's own limit needs a length).
    web_.Answer("/endless", {FakeAnswer::Kind::Endless, 200, "audio/mpeg", ""});
    // A page of 600 bytes is stored in the test above, so size alone cannot explain the first
    // failure here: curl's own error has to be noticed even when enough data arrived.
    for (const char* path : {"/short", "/endless"}) {
        const HttpReply reply = Post("/api/media/download", R"({"url":)" + Quoted(web_.Url(path)) + "}");
        EXPECT_EQ(reply.status, 502) << path;
    }
    EXPECT_TRUE(MediaFolderNames().empty());
}

TEST_F(MediaOfflineTest, DownloadsOfTheSameNameAtOnceDoNotMix) {
    const std::string other = "ID3" + std::string(3000, 'b');
    web_.Answer("/other.mp3", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", other});
    std::vector<std::future<HttpReply>> replies;
    for (int i = 0; i < 6; ++i) {
        const std::string address = web_.Url(i % 2 ? "/other.mp3" : "/song.mp3");
        // address is captured by value, because the variable ends with each turn of the loop while
        // the task may still be running.
        replies.push_back(std::async(std::launch::async, [this, address] {
            return Post("/api/media/download", R"({"url":)" + Quoted(address) + R"(,"id":"same"})");
        }));
    }
    // The set drops duplicates and sorts, so equality with expected proves six different names.
    // "same.mp3" comes first because a dot sorts before an underscore.
    std::set<std::string> names;
    for (auto& reply : replies) {
        const HttpReply answer = reply.get();
        EXPECT_EQ(answer.status, 200) << answer.body;
        names.insert(GetString(Json(answer), "fileName"));
    }
    // Each download is kept whole under a name of its own, none over another.
    const std::vector<std::string> expected{"same.mp3",   "same_2.mp3", "same_3.mp3",
                                            "same_4.mp3", "same_5.mp3", "same_6.mp3"};
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(MediaFolderNames(), expected);
    for (const std::string& name : expected) {
        const std::string stored = folder_.Read("data/media/" + name);
        EXPECT_TRUE(stored == kAudio || stored == other) << name;  // never a mixture
    }
}

TEST_F(MediaOfflineTest, UploadsListingAndDeleting) {
    // The JSON escapes put a line break inside the Base64, and a blank follows later; both are
    // skipped. SUQz gives "ID3", AAEC gives 00 01 02 and A+/w gives 03 EF F0, nine bytes in total.
    const HttpReply upload =
        Post("/api/media/upload", R"({"dataBase64":"SUQz\r\nAAEC A+/w","fileName":"My Upload (1).wav"})");
    EXPECT_EQ(upload.body,
              R"({"ok":true,"fileName":"My_Upload_1.wav","sizeBytes":9,"localUrl":"/api/media/file/My_Upload_1.wav"})");
    // The explicit length is needed because the expected bytes include a zero, at which a plain
    // literal would end.
    EXPECT_EQ(folder_.Read("data/media/My_Upload_1.wav"), std::string("ID3\x00\x01\x02\x03\xEF\xF0", 9));
    EXPECT_EQ(Json(Post("/api/media/upload", R"({"dataBase64":"SUQzBAAA"})")).at("fileName"), "imported_track.mp3");
    // Sloppy Base64 is decoded as far as it goes (after six bytes of an ID3 header);
    // each upload of the name is kept under a name of its own.
    const std::pair<const char*, int> lenient[] = {{"QUJD==", 9}, {"QU=JD", 7}, {"QUJDR", 9}, {"!!!", 6}};
    // SUQzBAAA gives six bytes and the rest adds to them. QUJD== adds three. QU=JD adds one,
    // because the equals sign ends the data. QUJDR adds three, since its last character carries
    // just 6 bits. !!! adds none.
    for (const auto& [data, size] : lenient) {
        const std::string body = R"({"dataBase64":"SUQzBAAA)" + std::string(data) + R"(","fileName":"lenient"})";
        EXPECT_EQ(Json(Post("/api/media/upload", body)).at("sizeBytes"), size) << data;
    }
    // A lone character, from which no byte can come, is refused.
    const HttpReply broken = Post("/api/media/upload", R"({"dataBase64":"R","fileName":"broken"})");
    EXPECT_EQ(broken.status, 400);
    EXPECT_FALSE(FileExists(MediaPath("broken.mp3")));

    // These go straight into the folder, past the upload. The first is listed under its unchanged
    // name, while the temporary file, the hidden file and the folder must be left out.
    folder_.Write("data/media/Hand Copied (1).mp3", "by hand");
    folder_.Write("data/media/part.mp3.123-1.tmp", "downloading");
    folder_.Write("data/media/.hidden", "x");
    std::filesystem::create_directories(MediaPath("folder"));
    const boost::json::object list = Json(Get("/api/media/files"));
    std::vector<std::string> names;
    int64_t total = 0;
    for (const auto& entry : list.at("files").as_array()) {
        const auto& file = entry.as_object();
        names.push_back(GetString(file, "fileName"));
        total += file.at("sizeBytes").as_int64();
        EXPECT_EQ(GetString(file, "localUrl"), "/api/media/file/" + names.back());
        EXPECT_TRUE(std::regex_match(GetString(file, "modifiedAt"),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Hand Copied (1).mp3", "My_Upload_1.wav", "imported_track.mp3",
                                               "lenient.mp3", "lenient_2.mp3", "lenient_3.mp3", "lenient_4.mp3"}));
    EXPECT_EQ(list.at("totalBytes"), total);

    // A hand-copied name that the safe form changes cannot be deleted, but answers ok.
    EXPECT_EQ(HttpFetch(port_, "DELETE", "/api/media/file/Hand%20Copied%20(1).mp3").body, R"({"ok":true})");
    // The name is converted before the lookup: "Hand Copied (1).mp3" becomes Hand_Copied_1.mp3,
    // which does not exist, and deleting a missing file counts as success.
    EXPECT_TRUE(FileExists(MediaPath("Hand Copied (1).mp3")));
    EXPECT_EQ(HttpFetch(port_, "DELETE", "/api/media/file/My%20Upload%201.wav").body, R"({"ok":true})");
    EXPECT_EQ(Post("/api/media/delete", R"({"fileName":"lenient"})").body, R"({"ok":true})");
    EXPECT_EQ(Post("/api/media/delete", R"({"fileName":"never-existed.mp3"})").body, R"({"ok":true})");
    EXPECT_FALSE(FileExists(MediaPath("My_Upload_1.wav")));
    EXPECT_FALSE(FileExists(MediaPath("lenient.mp3")));
}

TEST_F(MediaOfflineTest, AnUploadNeverReplacesAStoredFile) {
    const auto upload = [&](const std::string& bytes, const std::string& name) {
        return Json(Post("/api/media/upload",
                         R"({"dataBase64":)" + Quoted(Base64Encode(bytes)) + R"(,"fileName":)" + Quoted(name) + "}"));
    };
    // Different frame counts give different contents, so a replaced file would show. A frame takes
    // 417 bytes, which makes the second upload 4 times 417, or 1668.
    const std::string first = tagged::MpegFrames(3), second = tagged::MpegFrames(4), third = tagged::MpegFrames(5);
    EXPECT_EQ(GetString(upload(first, "Song.mp3"), "fileName"), "Song.mp3");
    // Another name with the same safe form is the same stored name.
    const boost::json::object renamed = upload(second, "Song!.mp3");
    EXPECT_EQ(JsonText(renamed),
              R"({"ok":true,"fileName":"Song_2.mp3","sizeBytes":1668,"localUrl":"/api/media/file/Song_2.mp3","nameTaken":"Song.mp3"})");
    EXPECT_EQ(GetString(upload(third, "Song.mp3"), "fileName"), "Song_3.mp3");
    EXPECT_EQ(folder_.Read("data/media/Song.mp3"), first);
    EXPECT_EQ(folder_.Read("data/media/Song_2.mp3"), second);
    EXPECT_EQ(folder_.Read("data/media/Song_3.mp3"), third);

    // A numbered name stays within the longest safe name.
    const std::string longest(media::kMaxMediaStemLength, 'x');
    upload(first, longest + ".mp3");
    // The stem is cut to 82 characters before the two of "_2" are added, which gives the numbered
    // stem 84.
    EXPECT_EQ(GetString(upload(first, longest + ".mp3"), "fileName"), longest.substr(0, 82) + "_2.mp3");
    EXPECT_EQ(MediaFolderNames().size(), 5u);  // no temporary file is left behind
}

TEST_F(MediaOfflineTest, AnUploadThatIsNotAudioIsRefusedAndNothingIsWritten) {
    const std::string refused =
        R"({"ok":false,"error":"That file is not audio the player can use (MP3, AAC, M4A, WAV, Ogg, Opus, FLAC or WebM), so it was not imported."})";
    // Each body is sent as x.mp3, so the refusal has to come from the bytes and not from the name.
    // RIFF alone is not enough, since AVI files begin with it too.
    const struct {
        const char* what;
        // A std::string keeps the zero bytes at which a char pointer would end. The ELF text is
        // written in two pieces because the E after \x7F would be read as another hex digit of the
        // escape.
        std::string bytes;
    } notAudio[] = {
        {"a script named .mp3", "#!/bin/sh\nrm -rf \"$HOME\"\n"},
        {"a text file", "Dear diary, today I bought a record."},
        {"a web page", "<!DOCTYPE html><html><body>404</body></html>"},
        {"a picture", tagged::PngBytes()},
        {"a program", "\x7F" "ELF\x02\x01\x01" + std::string(60, '\0')},
        {"RIFF that is not WAVE", std::string("RIFF\x10\0\0\0AVI LIST", 16)},
    };
    for (const auto& file : notAudio) {
        const std::string body = R"({"dataBase64":)" + Quoted(Base64Encode(file.bytes)) + R"(,"fileName":"x.mp3"})";
        const HttpReply reply = Post("/api/media/upload", body);
        EXPECT_EQ(reply.status, 400) << file.what;
        EXPECT_EQ(reply.body, refused) << file.what;
    }
    // Text with no Base64 in it gives no bytes at all: no empty file either.
    EXPECT_EQ(Post("/api/media/upload", R"({"dataBase64":"!!!","fileName":"empty.mp3"})").body, refused);
    EXPECT_EQ(MediaFolderNames(), std::vector<std::string>{});
}

TEST_F(MediaOfflineTest, TheListingShowsTheTagsOfTaggedFiles) {
    folder_.Write("data/media/tagged.mp3", tagged::MpegFrames(100));
    tagged::TagMp3(MediaPath("tagged.mp3"), {"Night Song", "Zoë", "Album"}, 4, TagLib::String::UTF8);
    folder_.Write("data/media/plain.mp3", "untagged bytes");
    // Keyed by file name, so the order of the listing does not matter. References into a std::map
    // stay valid when other entries are added, which the reference taken below relies on.
    std::map<std::string, boost::json::object> entries;
    const boost::json::object list = Json(Get("/api/media/files"));
    for (const auto& entry : list.at("files").as_array())
        entries[GetString(entry.as_object(), "fileName")] = entry.as_object();
    ASSERT_EQ(entries.size(), 2u);
    const boost::json::object& tagged = entries["tagged.mp3"];
    EXPECT_EQ(GetString(tagged, "title"), "Night Song");
    EXPECT_EQ(GetString(tagged, "artist"), "Zoë");
    EXPECT_NEAR(tagged.at("durationSeconds").to_number<double>(), 2.6, 0.1);
    std::vector<std::string> plainMembers;
    for (const auto& member : entries["plain.mp3"]) plainMembers.emplace_back(member.key());
    EXPECT_EQ(plainMembers, (std::vector<std::string>{"fileName", "sizeBytes", "modifiedAt", "localUrl"}));
}

TEST_F(MediaOfflineTest, TheListingTakesTagsFromTheCacheWhileAFileKeepsItsSizeAndTime) {
    const std::string path = MediaPath("song.mp3");
    folder_.Write("data/media/song.mp3", tagged::MpegFrames(100));
    tagged::TagMp3(path, {"First Title", "Artist", "Album"}, 4, TagLib::String::UTF8);
    // Gives the title of the one listed file, or a text with the count when there is not exactly
    // one, which lets the last step expect "(0 files)" after the deletion.
    const auto listedTitle = [&] {
        const boost::json::array files = Json(Get("/api/media/files")).at("files").as_array();
        return files.size() == 1 ? GetString(files[0].as_object(), "title") : "(" + std::to_string(files.size()) + " files)";
    };
    EXPECT_EQ(listedTitle(), "First Title");

    // Other tags of the same length, and the time put back: the file looks unchanged.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string bytes = folder_.Read("data/media/song.mp3");
    // Both titles have 11 characters, so the file size does not change. The title can be found in
    // the raw bytes because these letters are single bytes in UTF-8.
    bytes.replace(bytes.find("First Title"), 11, "Other Title");
    folder_.Write("data/media/song.mp3", bytes);
    const auto setModified = [&](timespec modified) {
        // utimensat takes the access time first and the modification time second. A failed ASSERT
        // here leaves the lambda, not the test.
        const timespec times[2] = {modified, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    setModified(before.st_mtim);
    // The file now holds Other Title, yet the old title is expected: with size and time unchanged,
    // the listing does not read the tags again.
    EXPECT_EQ(listedTitle(), "First Title");

    setModified({before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec});
    EXPECT_EQ(listedTitle(), "Other Title");
    EXPECT_EQ(HttpFetch(port_, "DELETE", "/api/media/file/song.mp3").body, R"({"ok":true})");
    EXPECT_EQ(listedTitle(), "(0 files)");
}

TEST_F(MediaOfflineTest, RecordingALiveStationUntilItIsStopped) {
    web_.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    const HttpReply start =
        Post("/api/media/record/start", R"({"url":)" + Quoted(web_.Url("/live")) + R"(,"station":" Capital FM "})");
    const boost::json::object started = Json(start);
    EXPECT_EQ(started.at("recording"), true);
    EXPECT_EQ(GetString(started, "station"), "Capital FM");
    const std::string fileName = GetString(started, "fileName");
    EXPECT_TRUE(std::regex_match(fileName, std::regex("rec_Capital_FM_[0-9]{8}_[0-9]{6}\\.mp3"))) << fileName;

    // Waiting for 4096 bytes before the stop keeps the later size checks from failing just because
    // the stream was slow to begin.
    const boost::json::object status =
        WaitForStatus([](const boost::json::object& s) { return s.at("sizeBytes").as_int64() >= 4096; });
    EXPECT_EQ(status.at("recording"), true);
    EXPECT_EQ(GetString(status, "fileName"), fileName);
    // The recording in progress is listed.
    EXPECT_NE(Get("/api/media/files").body.find(fileName), std::string::npos);

    const boost::json::object stopped = Json(Post("/api/media/record/stop", ""));
    EXPECT_EQ(stopped.at("ok"), true);
    EXPECT_EQ(stopped.at("recording"), false);
    EXPECT_GE(stopped.at("durationSecs").as_int64(), 1);
    EXPECT_GE(stopped.at("sizeBytes").as_int64(), 4096);
    EXPECT_EQ(GetString(stopped, "localUrl"), "/api/media/file/" + fileName);
    EXPECT_TRUE(ProcessGone(CurlPids().at(1)));  // the first run only found where the stream is
    const auto size = std::filesystem::file_size(MediaPath(fileName));
    EXPECT_EQ(Get("/api/media/file/" + fileName).body.size(), size);

    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36";
    // The probe gets five seconds and no output file. The recording run has no --max-time but a
    // size limit of 134217728 bytes, 128 MiB, and it writes straight to its final name.
    std::vector<std::string> probe = {"-q", "-sS", "-N", "--max-time", "5", "-A", agent};
    for (auto& argument : PinnedToFake(web_.Url("/live"))) probe.push_back(argument);
    EXPECT_EQ(Joined(CurlRuns().at(0)), Joined(probe));
    std::vector<std::string> recording = {"-q", "-sS", "-N", "--max-filesize", "134217728", "-A", agent, "-o",
                                          MediaPath(fileName)};
    for (auto& argument : PinnedToFake(web_.Url("/live"))) {
        // -w and the format after it are two separate arguments, so both must be dropped to match
        // the recording run.
        if (argument == "-w" || argument == kWriteOutFormat) continue;  // nothing is read from the recording child
        recording.push_back(argument);
    }
    EXPECT_EQ(CurlRuns().at(1), recording);

    const boost::json::object idle = Json(Post("/api/media/record/stop", ""));
    EXPECT_EQ(idle.at("ok"), false);
    EXPECT_EQ(GetString(idle, "fileName"), "");
    EXPECT_EQ(idle.at("durationSecs"), 0);
    EXPECT_EQ(GetString(idle, "error"),
              "Recording stopped before audio data arrived. Try recording for a few seconds.");
}

TEST_F(MediaOfflineTest, ASecondStartEndsTheFirstAndShutdownEndsTheLast) {
    web_.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    const std::string body = R"({"url":)" + Quoted(web_.Url("/live")) + R"(,"station":"One"})";
    const std::string first = GetString(Json(Post("/api/media/record/start", body)), "fileName");
    // Without this wait the first recording might hold too little audio to be kept when the second
    // start ends it.
    WaitForStatus([](const boost::json::object& s) { return s.at("sizeBytes").as_int64() >= 1024; });
    const std::string second =
        GetString(Json(Post("/api/media/record/start", R"({"url":)" + Quoted(web_.Url("/live")) + R"(,"station":"Two"})")),
                  "fileName");
    EXPECT_TRUE(ProcessGone(CurlPids().at(1)));  // each start runs a probe, then the recording
    EXPECT_GE(std::filesystem::file_size(MediaPath(first)), 256u);  // the first recording is kept
    const boost::json::object status = Json(Get("/api/media/record/status"));
    EXPECT_EQ(GetString(status, "station"), "Two");
    EXPECT_EQ(GetString(status, "fileName"), second);

    // The second start may be answered before its curl child has logged a process id, so the ids
    // are waited for. In order they are probe, recording, probe, recording, which makes index 3
    // the one still running.
    const std::vector<pid_t> pids = CurlPidsOnceStarted(4);
    ASSERT_EQ(pids.size(), 4u);
    service_.reset();  // the engine shuts down while recording
    EXPECT_TRUE(ProcessGone(pids.at(3)));
}

TEST_F(MediaOfflineTest, StoppingBeforeAudioArrivesKeepsNothing) {
    web_.Answer("/silent", {FakeAnswer::Kind::Silent, 200, "", ""});
    const std::string fileName = GetString(
        Json(Post("/api/media/record/start", R"({"url":)" + Quoted(web_.Url("/silent")) + R"(,"ext":"ogg"})")),
        "fileName");
    EXPECT_TRUE(std::regex_match(fileName, std::regex("rec_Live_Radio_[0-9_]+\\.ogg"))) << fileName;
    const boost::json::object stopped = Json(Post("/api/media/record/stop", ""));
    EXPECT_EQ(stopped.at("ok"), false);
    EXPECT_EQ(stopped.at("sizeBytes"), 0);
    // A recording stopped at once counts as one second, where a stop with nothing recording
    // reports 0. The file name is still given, although no file is left under it.
    EXPECT_EQ(stopped.at("durationSecs"), 1);
    EXPECT_EQ(GetString(stopped, "fileName"), fileName);
    EXPECT_FALSE(FileExists(MediaPath(fileName)));

    const HttpReply refused = Post("/api/media/record/start", R"({"url":"ftp://radio/live"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"Start playing a live station first before recording."})");
}

TEST_F(MediaOfflineTest, AStationThatEndsLeavesAFinishedRecording) {
    web_.Answer("/short-show", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", std::string(1000, 'm')});
    Post("/api/media/record/start", R"({"url":)" + Quoted(web_.Url("/short-show")) + R"(,"station":"Short"})");
    // The stream ends after 1000 bytes, and curl with it, before a stop is requested. The status
    // still names the station but gives a size of 0. The real size comes with the stop, which
    // succeeds even though the recording ended earlier.
    const boost::json::object finished =
        WaitForStatus([](const boost::json::object& s) { return s.at("recording") == false; });
    EXPECT_EQ(finished.at("recording"), false);
    EXPECT_EQ(GetString(finished, "station"), "Short");
    EXPECT_EQ(finished.at("sizeBytes"), 0);
    const boost::json::object stopped = Json(Post("/api/media/record/stop", ""));
    EXPECT_EQ(stopped.at("ok"), true);
    EXPECT_EQ(stopped.at("sizeBytes"), 1000);
}

TEST_F(MediaOfflineTest, ARecordingNeverReplacesAFileOfItsName) {
    // The names a recording of this station could get in the next seconds are
    // taken, as by an earlier recording of the same station in the same second.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    // Six names are taken, from now to five seconds ahead, and the first start has to fall within
    // that span. The names must be built with the same local time and pattern as the recording's
    // own.
    for (std::time_t second = now; second <= now + 5; ++second) {
        taken.push_back("rec_Station_" + FormatLocalTime(second, kFileStampPattern) + ".mp3");
        ASSERT_TRUE(WriteFileAtomic(MediaPath(taken.back()), "earlier recording " + taken.back()).ok);
    }
    web_.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    const std::string body = R"({"url":)" + Quoted(web_.Url("/live")) + R"(,"station":"Station"})";
    const std::string first = GetString(Json(Post("/api/media/record/start", body)), "fileName");
    WaitForStatus([](const boost::json::object& s) { return s.at("sizeBytes").as_int64() >= 1024; });
    const std::string second = GetString(Json(Post("/api/media/record/start", body)), "fileName");
    WaitForStatus([](const boost::json::object& s) { return s.at("sizeBytes").as_int64() >= 1024; });
    Post("/api/media/record/stop", "");

    // The number after the time shows that the plain name was found taken. The second recording is
    // only required to differ from the first, as both may start within the same second.
    EXPECT_TRUE(std::regex_match(first, std::regex("rec_Station_[0-9]{8}_[0-9]{6}_[0-9]+\\.mp3"))) << first;
    EXPECT_NE(first, second);
    for (const std::string& name : taken) EXPECT_EQ(ReadWholeFile(MediaPath(name)), "earlier recording " + name);
    EXPECT_GE(std::filesystem::file_size(MediaPath(first)), 1024u);
    EXPECT_GE(std::filesystem::file_size(MediaPath(second)), 1024u);
}

TEST_F(MediaOfflineTest, ARecordingEndsAtItsTimeLimitAndKeepsItsFile) {
    // Replaces the service from SetUp with one that ends a recording after 1.5 seconds. No stop is
    // sent before the status changes, so the change has to come from the limit, well within the
    // ten seconds WaitForStatus allows.
    StartMedia("", {}, 1500ms);
    web_.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    const std::string fileName = GetString(
        Json(Post("/api/media/record/start", R"({"url":)" + Quoted(web_.Url("/live")) + "}")), "fileName");
    const boost::json::object ended =
        WaitForStatus([](const boost::json::object& s) { return s.at("recording") == false; });
    EXPECT_EQ(ended.at("recording"), false);
    EXPECT_TRUE(ProcessGone(CurlPids().at(0)));
    const boost::json::object stopped = Json(Post("/api/media/record/stop", ""));
    EXPECT_EQ(stopped.at("ok"), true);
    EXPECT_GE(std::filesystem::file_size(MediaPath(fileName)), 256u);
}

TEST_F(MediaOfflineTest, ARecordingThatEndsByItselfIsReapedAtOnce) {
    web_.Answer("/short-show", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", std::string(1000, 'm')});
    Post("/api/media/record/start", R"({"url":)" + Quoted(web_.Url("/short-show")) + "}");
    // The first curl finds where the station's redirects end, the second records.
    const std::vector<pid_t> pids = CurlPidsOnceStarted(2);
    ASSERT_EQ(pids.size(), 2u);
    // No status call in between: a zombie would stay until one came.
    for (int i = 0; i < 200 && !ProcessGone(pids[1]); ++i) std::this_thread::sleep_for(50ms);
    // ProcessGone stays false for a zombie, so this passes only if the service collected its child
    // without being asked.
    EXPECT_TRUE(ProcessGone(pids[1]));
}
