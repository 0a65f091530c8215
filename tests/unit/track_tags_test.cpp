/*
 * Follows track tags from the music file into the database and on to the scan result. Real files
 * of several formats are built in a temporary folder, tagged through the helpers and read back,
 * both whole and damaged. The store then keeps the tags under a path together with the file's size
 * and time, and gives each path a lasting id. The scan joins the two: it asks the store first and
 * opens a file again only when its size or time differs.
 */
#include "lib/sqlite/sqlite_db.h"
#include "media/local_library.h"
#include "media/local_track_store.h"
#include "media/track_tags.h"
#include "tests/support/id3v1_tag.h"
#include "tests/support/program_folder.h"
#include "tests/support/tagged_files.h"

#include <gtest/gtest.h>
#include <taglib/wavfile.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <random>

using namespace std::string_literals;

namespace {

// Longer than the 30 bytes ID3v1 has for a title and full of characters beyond ASCII, so a match
// shows that the richer tag was read and its encoding decoded.
const std::string kLongTitle = "Sinfonía número 9 en re menor, «Coral»: IV. Presto – Allegro assai";

// Binary mode keeps the bytes as they are. A missing file gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ReadTrackTags, ReadsTheRichestTagOfEachFormat) {
    ProgramFolder folder;
    const tagged::Fields fields{kLongTitle, "Björk Guðmundsdóttir", "Homogenic ✓", true, 7, "Sugarcubes ✓", 2, 3};
    // Each file is written as bare audio first, because the tagging helpers work on an existing
    // file.
    folder.Write("v24.mp3", tagged::MpegFrames(100));
    tagged::TagMp3(folder.Path("v24.mp3"), fields, 4, TagLib::String::UTF8);
    // ID3v2.3 in UTF-16, with a stale ID3v1 tag after it that must not win.
    folder.Write("v23.mp3", tagged::MpegFrames(100) + Id3v1Tag("Old", "Old", "Old"));
    tagged::TagMp3(folder.Path("v23.mp3"), fields, 3, TagLib::String::UTF16);
    // ID3v1 text is Latin-1 here. The artist has blanks and a control character around it and the
    // album has leftovers after a NUL; the s suffix keeps that NUL inside the string.
    folder.Write("v1.MP3", tagged::MpegFrames(100) + Id3v1Tag("Caf\xE9 del Mar", "  Bj\xF6rk\x01 ", "Album\0junk"s));
    folder.Write("vorbis.flac", tagged::FlacStream());
    tagged::TagFlac(folder.Path("vorbis.flac"), fields);

    for (const char* name : {"v24.mp3", "v23.mp3"}) {
        const media::TrackTags tags = media::ReadTrackTags(folder.Path(name));
        EXPECT_EQ(tags.title, kLongTitle) << name;
        EXPECT_EQ(tags.artist, fields.artist) << name;
        EXPECT_EQ(tags.album, fields.album) << name;
        EXPECT_EQ(tags.genre, "Jazz") << name;
        EXPECT_EQ(tags.trackNumber, 7) << name;
        EXPECT_EQ(tags.year, 2021) << name;
        EXPECT_EQ(tags.albumArtist, fields.albumArtist) << name;
        EXPECT_EQ(tags.discNumber, 2) << name;
        // An MPEG-1 Layer III frame holds 1152 samples, so 100 frames at 44100 Hz last about 2.61
        // seconds.
        EXPECT_NEAR(tags.durationSeconds, 100 * 1152 / 44100.0, 0.1) << name;
        EXPECT_TRUE(tags.hasArtwork) << name;
        EXPECT_EQ(media::ReadEmbeddedPicture(folder.Path(name)), tagged::PngBytes()) << name;
    }

    const media::TrackTags v1 = media::ReadTrackTags(folder.Path("v1.MP3"));
    // The Latin-1 byte E9 must come out as the UTF-8 pair C3 A9.
    EXPECT_EQ(v1.title, "Caf\xC3\xA9 del Mar");
    EXPECT_EQ(v1.artist, "Bj\xC3\xB6rk");
    // The album ends at the NUL, so "junk" is not shown.
    EXPECT_EQ(v1.album, "Album");
    EXPECT_FALSE(v1.hasArtwork);
    EXPECT_EQ(v1.albumArtist, "");
    // Zero and the empty string stand for fields this tag does not have.
    EXPECT_EQ(v1.discNumber, 0);
    EXPECT_EQ(media::ReadEmbeddedPicture(folder.Path("v1.MP3")), std::nullopt);

    // Three-second streams with Vorbis comments or MP4 atoms.
    folder.Write("vorbis.ogg", tagged::OggVorbisStream());
    tagged::TagOggVorbis(folder.Path("vorbis.ogg"), fields);
    folder.Write("atoms.m4a", tagged::M4aFile());
    tagged::TagM4a(folder.Path("atoms.m4a"), fields);
    for (const char* name : {"vorbis.flac", "vorbis.ogg", "atoms.m4a"}) {
        const media::TrackTags tags = media::ReadTrackTags(folder.Path(name));
        EXPECT_EQ(tags.title, kLongTitle) << name;
        EXPECT_EQ(tags.artist, fields.artist) << name;
        EXPECT_EQ(tags.album, fields.album) << name;
        EXPECT_EQ(tags.albumArtist, fields.albumArtist) << name;
        EXPECT_EQ(tags.discNumber, 2) << name;
        EXPECT_NEAR(tags.durationSeconds, 3.0, 0.01) << name;
        EXPECT_TRUE(tags.hasArtwork) << name;
        EXPECT_EQ(media::ReadEmbeddedPicture(folder.Path(name)), tagged::PngBytes()) << name;
    }
    for (const char* name : {"vorbis.ogg", "atoms.m4a"}) {
        const media::TrackTags tags = media::ReadTrackTags(folder.Path(name));
        EXPECT_EQ(tags.trackNumber, 7) << name;
        EXPECT_EQ(tags.year, 2021) << name;
    }
}

TEST(ReadTrackTags, UntaggedMislabelledAndMissingFilesGiveEmptyTags) {
    ProgramFolder folder;
    folder.Write("text.mp3", "This is a text file, not music.\n");
    folder.Write("empty.flac", "");
    // A complete ID3v1 tag is 128 bytes long; with the last byte cut off it must not be taken for
    // one.
    folder.Write("short.mp3", Id3v1Tag("Cut", "", "").substr(0, 127));
    // The tag at the end is complete, but the file is named as Ogg and holds none, so the title
    // must not show up.
    folder.Write("fake.ogg", std::string(300, 'o') + Id3v1Tag("Not Ogg", "", ""));
    // An ID3v2 header claiming a tag far larger than the file.
    folder.Write("huge.mp3", "ID3\x04\x00\x00\x7F\x7F\x7F\x7F"s + tagged::MpegFrames(3));
    // The last name is not written at all: a missing file gives the same empty tags as an
    // unreadable one.
    for (const char* name : {"text.mp3", "empty.flac", "short.mp3", "fake.ogg", "huge.mp3", "missing.mp3"}) {
        const media::TrackTags tags = media::ReadTrackTags(folder.Path(name));
        // Joining the three texts checks in one go that all of them are empty.
        EXPECT_EQ(tags.title + tags.artist + tags.album, "") << name;
        EXPECT_FALSE(tags.hasArtwork) << name;
    }
}

// Truncated and bit-flipped copies of tagged files: whatever they hold, reading
// them must neither crash nor trip the sanitizers.
TEST(ReadTrackTags, SurvivesDamagedCopiesOfTaggedFiles) {
    ProgramFolder folder;
    const tagged::Fields fields{kLongTitle, "Artist", "Album", true};
    folder.Write("source.mp3", tagged::MpegFrames(20));
    tagged::TagMp3(folder.Path("source.mp3"), fields, 4, TagLib::String::UTF16);
    folder.Write("source.flac", tagged::FlacStream());
    tagged::TagFlac(folder.Path("source.flac"), fields);
    folder.Write("source.ogg", tagged::OggVorbisStream());
    tagged::TagOggVorbis(folder.Path("source.ogg"), fields);
    folder.Write("source.m4a", tagged::M4aFile());
    tagged::TagM4a(folder.Path("source.m4a"), fields);
    // A WAV file of 8 kHz mono bytes with an ID3v2 chunk and a RIFF INFO chunk.
    folder.Write("source.wav", "RIFF\x2C\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1F\x00\x00"
                               "\x40\x1F\x00\x00\x01\x00\x08\x00" "data\x08\x00\x00\x00"s + std::string(8, '\x80'));
    {
        // The block closes the file before its bytes are read back below.
        TagLib::RIFF::WAV::File wav(folder.Path("source.wav").c_str());
        wav.tag()->setTitle(TagLib::String(kLongTitle, TagLib::String::UTF8));
        wav.InfoTag()->setArtist("Artist");
        // Setting a field changes only the tag in memory; the file gets it on saving.
        wav.save();
    }

    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(20261215);
    for (const char* source : {"source.mp3", "source.flac", "source.ogg", "source.m4a", "source.wav"}) {
        const std::string whole = ReadWhole(folder.Path(source));
        // Skipping the six letters of "source" leaves the extension, so the copy is named as the
        // same format as its original.
        const std::string copy = folder.Path(std::string("copy") + (source + 6));
        // Every third round cuts the file short, 50 in all. The other 100 flip between one and
        // eight bits: round 7 flips eight, round 8 only one.
        for (int round = 0; round < 150; ++round) {
            std::string damaged = whole;
            if (round % 3 == 0) {
                // The remainder is always smaller than the size, so at least one byte goes, and
                // the file may end up empty.
                damaged.resize(random() % whole.size());
            } else {
                for (int flip = 0; flip < 1 + round % 8; ++flip)
                    damaged[random() % damaged.size()] ^= static_cast<char>(1u << (random() % 8));
            }
            // Write expects a name inside the folder while the readers get the full path, so the
            // folder part is cut off.
            folder.Write(copy.substr(folder.Base().size()), damaged);
            const media::TrackTags tags = media::ReadTrackTags(copy);
            const std::optional<std::string> picture = media::ReadEmbeddedPicture(copy);
            // Damage may cost the picture, but then the result must be no picture rather than an
            // empty one.
            if (picture) {
                EXPECT_FALSE(picture->empty());
            }
            // A damaged length field must not produce a title larger than the file it came from.
            EXPECT_LE(tags.title.size(), whole.size());
        }
    }
}

TEST(LocalTrackStore, IdsLastAcrossReopeningAndTagsAreKeptWithTheirStamp) {
    ProgramFolder folder;
    const std::string database = folder.Path("state.sqlite3");
    media::TrackTags tags;
    tags.title = kLongTitle;
    tags.durationSeconds = 12.5;
    tags.hasArtwork = true;
    tags.albumArtist = "Various Artists";
    tags.discNumber = 3;
    int64_t first = 0;
    {
        // The block ends the first store's life, so what is found later comes from the database
        // file and not from memory.
        media::LocalTrackStore store(database);
        // The stamp is the file size followed by its modification time, here 100 and 5.
        first = store.Remember("/music/a.mp3", {100, 5}, tags);
        EXPECT_GT(first, 0);
        // Two files may share a stamp; the path is what tells them apart, and later paths get
        // higher ids.
        EXPECT_GT(store.Remember("/music/b.mp3", {100, 5}, {}), first);
    }
    media::LocalTrackStore reopened(database);
    const auto known = reopened.Lookup("/music/a.mp3");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->id, first);
    EXPECT_EQ(known->stamp, (media::FileStamp{100, 5}));
    EXPECT_EQ(known->tags.title, kLongTitle);
    EXPECT_EQ(known->tags.durationSeconds, 12.5);
    EXPECT_TRUE(known->tags.hasArtwork);
    EXPECT_EQ(known->tags.albumArtist, "Various Artists");
    EXPECT_EQ(known->tags.discNumber, 3);
    // Storing new tags keeps the id.
    EXPECT_EQ(reopened.Remember("/music/a.mp3", {200, 6}, {}), first);
    EXPECT_EQ(reopened.Lookup("/music/a.mp3")->stamp, (media::FileStamp{200, 6}));

    const std::string id = media::LocalTrackId(first);
    EXPECT_EQ(reopened.PathFor(id), "/music/a.mp3");
    // The prefix "loc_" is four characters long and is accepted in capitals too.
    EXPECT_EQ(reopened.PathFor("LOC_" + id.substr(4)), "/music/a.mp3");
    // Covers a missing number, numbers that are not positive, trailing letters, an id that was not
    // given out, a wrong prefix and a number too large for 64 bits.
    for (const std::string bad : {"loc_", "loc_0", "loc_-1", "loc_1x", "loc_99999", "x_1", "loc_99999999999999999999"})
        EXPECT_EQ(reopened.PathFor(bad), std::nullopt) << bad;
}

// Older layouts of the table: the tags as one JSON text, then columns without
// the album artist and disc. Their ids stay; their files are read again.
TEST(LocalTrackStore, TakesOverTheIdsOfOlderTablesAndReadsTheirFilesAgain) {
    // The ids 4 and 9 leave gaps, so a takeover that numbered the rows afresh would be noticed.
    const char* const layouts[] = {
        "CREATE TABLE local_tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE,"
        " size INTEGER NOT NULL, modified INTEGER NOT NULL, tags TEXT NOT NULL);"
        "INSERT INTO local_tracks VALUES (4, '/music/a.mp3', 100, 5, '{\"title\":\"Old\"}');"
        "INSERT INTO local_tracks VALUES (9, '/music/b.mp3', 100, 5, '{}');",
        "CREATE TABLE local_tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE,"
        " size INTEGER NOT NULL, modified INTEGER NOT NULL, title TEXT NOT NULL DEFAULT '',"
        " artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', genre TEXT NOT NULL DEFAULT '',"
        " track_number INTEGER NOT NULL DEFAULT 0, year INTEGER NOT NULL DEFAULT 0,"
        " duration_ms INTEGER NOT NULL DEFAULT 0, has_artwork INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO local_tracks (id, path, size, modified, title) VALUES (4, '/music/a.mp3', 100, 5, 'Old');"
        "INSERT INTO local_tracks (id, path, size, modified) VALUES (9, '/music/b.mp3', 100, 5);",
    };
    for (const char* layout : layouts) {
        ProgramFolder folder;
        const std::string database = folder.Path("state.sqlite3");
        {
            // The old connection is closed at the end of this block, before the store opens the
            // same file.
            sqlite::Database old;
            ASSERT_TRUE(old.Open(database).ok && old.Exec(layout).ok) << layout;
        }
        media::LocalTrackStore store(database);
        const auto known = store.Lookup("/music/a.mp3");
        ASSERT_TRUE(known) << layout;
        EXPECT_EQ(known->id, 4) << layout;
        // The old row lacks some tags. A stamp that differs from the file's makes the scan treat
        // the file as changed and fill them in.
        EXPECT_NE(known->stamp, (media::FileStamp{100, 5})) << "read again at the next scan: " << layout;
        EXPECT_EQ(store.PathFor("loc_9"), "/music/b.mp3") << layout;
        media::TrackTags tags;
        tags.albumArtist = "Ola";
        tags.discNumber = 2;
        // Storing the tags afterwards has to update row 4, not add another row for the path.
        EXPECT_EQ(store.Remember("/music/a.mp3", {100, 5}, tags), 4) << layout;
        EXPECT_EQ(store.Lookup("/music/a.mp3")->tags.albumArtist, "Ola") << layout;
        EXPECT_EQ(store.Lookup("/music/a.mp3")->tags.discNumber, 2) << layout;
        // The next id has to be above 9, so that an id from the old table cannot come to mean a
        // different file.
        EXPECT_GT(store.Remember("/music/c.mp3", {1, 1}, {}), 9) << "new ids follow the old ones: " << layout;
    }
}

TEST(ScanMusicFolder, RescansTakeTagsFromTheStoreUntilSizeOrTimeChange) {
    ProgramFolder folder;
    // The database lies beside the Music folder, not in it, so the scan does not come across it.
    media::LocalTrackStore store(folder.Path("state.sqlite3"));
    const std::string song = folder.Path("Music/song.mp3");
    folder.Write("Music/song.mp3", tagged::MpegFrames(10));
    tagged::TagMp3(song, {"First Title", "Artist", "Album", false}, 4, TagLib::String::UTF8);
    const auto scan = [&] {
        boost::json::array tracks;
        media::ScanMusicFolder(folder.Path("Music"), tracks, store);
        // An ASSERT would not compile in a lambda that returns a value. If the list is empty,
        // at(0) throws and ends the test.
        EXPECT_EQ(tracks.size(), 1u);
        return tracks.at(0).as_object();
    };
    const auto setModified = [&](time_t seconds) {
        // The two values are the access time and the modification time.
        const utimbuf times{seconds, seconds};
        ASSERT_EQ(::utime(song.c_str(), &times), 0);
    };
    const auto titleOf = [](const boost::json::object& track) { return std::string(track.at("title").as_string()); };

    // Writing stamps the file with the current time, so a fixed one is set to make the later
    // comparisons exact.
    setModified(1'700'000'000);
    const boost::json::object first = scan();
    EXPECT_EQ(titleOf(first), "First Title");

    // Same size and time: the stored tags answer, the file is not read.
    std::string bytes = ReadWhole(song);
    const size_t at = bytes.find("First");
    ASSERT_NE(at, std::string::npos);
    // "Other" is as long as "First", so the content changes while the size stays the same.
    bytes.replace(at, 5, "Other");
    folder.Write("Music/song.mp3", bytes);
    // Writing has moved the modification time; putting it back makes the file look untouched.
    setModified(1'700'000'000);
    const boost::json::object cached = scan();
    // The old title shows that the tags came from the store, since the file already says "Other
    // Title".
    EXPECT_EQ(titleOf(cached), "First Title");
    EXPECT_EQ(cached.at("id"), first.at("id"));

    // Only the time differs now, which alone must cause the file to be read again.
    setModified(1'700'000'100);
    EXPECT_EQ(titleOf(scan()), "Other Title");
    bytes.replace(at, 5, "Third");
    // This time the file grows by 417 bytes and the time is put back below, so the size alone has
    // to reveal the change.
    folder.Write("Music/song.mp3", bytes + std::string(417, '\0'));
    setModified(1'700'000'100);
    const boost::json::object grown = scan();
    EXPECT_EQ(titleOf(grown), "Third Title");
    EXPECT_EQ(grown.at("sizeBytes"), bytes.size() + 417);
    // The id depends on the path, so it survives both the new content and the new size.
    EXPECT_EQ(grown.at("id"), first.at("id"));
}
