/*
 * Checks when a folder scan may answer with the JSON text it kept from last time and when it has
 * to build a new one. The fixture writes three music files with a fixed modification time and
 * shares one track store and one answer cache across a test. Scanning once with that cache and
 * once with an empty one lets a kept text be compared with a rebuilt one. The last test drives the
 * cache alone, with a made-up file list and store versions.
 */
#include "lib/sqlite/sqlite_db.h"
#include "media/local_library.h"
#include "media/scan_answer_cache.h"
#include "tests/support/program_folder.h"
#include "tests/support/tagged_files.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <map>

namespace {

constexpr time_t kSomeTime = 1'700'000'000;

// The assertion leaves only this helper when it fails: the test is marked as failed, but the
// caller carries on.
void SetModified(const std::string& path, time_t seconds) {
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// A small library: a tagged file, an untagged one and one in a subfolder.
class ScanAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Write("Music/tagged.mp3", tagged::MpegFrames(20));
        tagged::TagMp3(Music("tagged.mp3"), {"A Title", "An Artist", "An Album", true}, 4, TagLib::String::UTF8);
        folder_.Write("Music/Artist - Plain.mp3", tagged::MpegFrames(5));
        folder_.Write("Music/Sub/deeper.flac", tagged::FlacStream());
        // Has to come after the writing and tagging above, since those move the modification times
        // again.
        for (const char* name : {"tagged.mp3", "Artist - Plain.mp3", "Sub/deeper.flac"}) SetModified(Music(name), kSomeTime);
    }

    std::string Music(const std::string& name) const { return folder_.Path("Music/" + name); }
    std::string Answer() { return media::ScanFolderAnswer(folder_.Path("Music"), store_, answers_); }
    // What a scan answers with nothing kept from before.
    std::string FreshAnswer() {
        // The empty cache forces a rebuild, but the store is shared, so tracks it already knows
        // keep their ids.
        media::ScanAnswerCache none;
        return media::ScanFolderAnswer(folder_.Path("Music"), store_, none);
    }

    static std::map<std::string, std::string> IdsByFileName(const std::string& answer) {
        std::map<std::string, std::string> ids;
        const boost::json::value parsed = boost::json::parse(answer);
        for (const auto& track : parsed.at("tracks").as_array())
            ids[std::string(track.at("fileName").as_string())] = std::string(track.at("id").as_string());
        return ids;
    }

    // Declared first because the store's path comes from it. Members are destroyed in reverse
    // order, so the store is closed before its folder object goes.
    ProgramFolder folder_;
    media::LocalTrackStore store_{folder_.Path("state.sqlite3")};
    media::ScanAnswerCache answers_;
};

}  // namespace

TEST_F(ScanAnswerTest, ARescanOfAnUnchangedFolderAnswersTheKeptTextWithoutTheStore) {
    const std::string first = Answer();
    const boost::json::value parsed = boost::json::parse(first);
    EXPECT_EQ(parsed.at("ok"), true);
    EXPECT_EQ(parsed.at("folder").as_string(), folder_.Path("Music"));
    EXPECT_EQ(parsed.at("count"), 3);
    EXPECT_EQ(parsed.at("tracks").as_array().size(), 3u);
    EXPECT_EQ(Answer(), first);
    EXPECT_EQ(FreshAnswer(), first);

    // With the rows gone behind the store's back, only the kept text still knows the old ids.
    sqlite::Database database;
    ASSERT_TRUE(database.Open(folder_.Path("state.sqlite3")).ok);
    ASSERT_TRUE(database.Exec("DELETE FROM local_tracks").ok);
    // The files and their times have not moved and the store was not told of the delete, so the
    // kept text is still the answer.
    EXPECT_EQ(Answer(), first);
    EXPECT_NE(FreshAnswer(), first);
}

TEST_F(ScanAnswerTest, EveryChangeToTheFilesGivesAFreshAnswerWithTheSameIds) {
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* goneFile;  // the file name the change removes, if any
    };
    // The changes run one after the other on the same folder, each starting from what the one
    // before left behind.
    const std::vector<Change> changes = {
        {"modification time, same size",
         [&] {
             std::string bytes = folder_.Read("Music/tagged.mp3");
             // Seven bytes replace seven, so the file size stays the same and the scan can notice
             // the edit only by the time set below.
             bytes.replace(bytes.find("A Title"), 7, "B Title");
             folder_.Write("Music/tagged.mp3", bytes);
             SetModified(Music("tagged.mp3"), kSomeTime + 60);
         },
         nullptr},
        {"size, same time",
         [&] {
             std::filesystem::resize_file(Music("Sub/deeper.flac"), std::filesystem::file_size(Music("Sub/deeper.flac")) + 7);
             // Puts the old time back after the file grew by 7 bytes, leaving the size as the only
             // sign of a change.
             SetModified(Music("Sub/deeper.flac"), kSomeTime);
         },
         nullptr},
        {"added file", [&] { folder_.Write("Music/Sub/new.ogg", "not really ogg"); }, nullptr},
        {"removed file", [&] { std::filesystem::remove(Music("Artist - Plain.mp3")); }, "Artist - Plain.mp3"},
    };
    std::string before = Answer();
    for (const Change& change : changes) {
        const std::map<std::string, std::string> idsBefore = IdsByFileName(before);
        change.make();
        const std::string after = Answer();
        EXPECT_NE(after, before) << change.what;
        // Guards against a half-updated answer: the text must equal one built with no cache at
        // all.
        EXPECT_EQ(after, FreshAnswer()) << change.what;
        // Not const, because the lookup below uses operator[]: a file that went missing by mistake
        // then shows up as an empty id in the failure instead of an exception.
        std::map<std::string, std::string> idsAfter = IdsByFileName(after);
        for (const auto& [fileName, id] : idsBefore) {
            if (change.goneFile && fileName == change.goneFile) EXPECT_FALSE(idsAfter.contains(fileName));
            else EXPECT_EQ(idsAfter[fileName], id) << change.what << ": " << fileName;
        }
        before = after;
    }
}

TEST_F(ScanAnswerTest, NewTagsInTheStoreDropTheKeptText) {
    const std::string first = Answer();
    const std::optional<media::LocalTrackStore::Known> known = store_.Lookup(Music("tagged.mp3"));
    ASSERT_TRUE(known);
    media::TrackTags retagged = known->tags;
    retagged.title = "Renamed Elsewhere";
    // The stamp is passed back unchanged, so the file still looks the same to a scan and only the
    // store's contents differ.
    ASSERT_EQ(store_.Remember(Music("tagged.mp3"), known->stamp, retagged), known->id);

    const std::string after = Answer();
    EXPECT_NE(after.find("Renamed Elsewhere"), std::string::npos);
    EXPECT_EQ(IdsByFileName(after), IdsByFileName(first));
}

TEST(ScanAnswerCache, KeepsTheLastFewFoldersAtTheirStoreVersion) {
    media::ScanAnswerCache cache;
    const std::vector<media::FoundFile> files = {{"/m/a.mp3", "a.mp3", "m", ".mp3", {10, 20}}};
    const auto text = [](const std::string& folder) { return std::make_shared<const std::string>("answer " + folder); };
    // Runs one past the limit, so the cache is given one folder more than it keeps and /m0 has to
    // go.
    for (size_t i = 0; i <= media::ScanAnswerCache::kKeptFolders; ++i)
        cache.Keep("/m" + std::to_string(i), files, 7, text("/m" + std::to_string(i)));

    EXPECT_EQ(cache.Find("/m0", files, 7), nullptr);  // the oldest made room
    const auto kept = cache.Find("/m1", files, 7);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, "answer /m1");

    std::vector<media::FoundFile> touched = files;
    // A single nanosecond is enough to make the file list count as changed.
    touched[0].stamp.modifiedNanoseconds += 1;
    EXPECT_EQ(cache.Find("/m2", touched, 7), nullptr);
    EXPECT_EQ(cache.Find("/m3", files, 8), nullptr);
    EXPECT_EQ(cache.Find("/m3", files, 7), nullptr) << "a stale answer is dropped, not kept for later";
    // Dropping /m2 and /m3 must leave the other folders alone. This lookup needs the cache to keep
    // at least four folders.
    EXPECT_NE(cache.Find("/m4", files, 7), nullptr);
}
