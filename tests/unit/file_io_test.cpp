/*
 * Checks how files are written, swept and protected on disk, using a scratch `ProgramFolder` for
 * each case. The concern is that private data ends up with mode 0600, or 0700 for folders,
 * whatever the umask or earlier modes were. Temporary files follow a name pattern that the writer
 * and the cleanup have to agree on, so both sides are tested against it.
 */
#include "platform/file_io.h"
#include "platform/program_paths.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits, leaving the permissions plus the set-id and sticky bits, so a
    // stray special bit would fail the comparison too.
    return info.st_mode & 07777;
}

// The set sorts the names, since a directory is listed in no particular order.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Gives new files and folders the usual permissive umask for one test.
class UmaskScope {
public:
    // `umask` returns the mask it replaces, which the destructor puts back. The mask belongs to
    // the whole process, not to one thread, so files created elsewhere meanwhile are affected too.
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

}  // namespace

TEST(WriteFileAtomic, WritesAPrivateFileAndLeavesNoTemporary) {
    // Under 022 an ordinary new file would get 0644, so the 0600 found below must come from the
    // writer itself.
    UmaskScope umask(022);
    ProgramFolder folder;
    const std::string path = folder.Path("settings.json");
    ASSERT_TRUE(WriteFileAtomic(path, "first").ok);
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // as older versions left it
    ASSERT_TRUE(WriteFileAtomic(path, "second").ok);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadWholeFile(path), "second");
    // `ui` comes from the scratch folder, not from the writer. An extra name here would be a
    // temporary file left behind.
    EXPECT_EQ(NamesIn(folder.Base()), (std::set<std::string>{"settings.json", "ui"}));
    // Missing parent folders are not created; the write fails.
    EXPECT_FALSE(WriteFileAtomic(folder.Path("missing/settings.json"), "x").ok);
}

TEST(WritePrivateTemporaryFile, WritesAPrivateFileTheSweepRecognises) {
    UmaskScope umask(022);
    ProgramFolder folder;
    // Both calls get the same base path and must still choose different names, or one body would
    // overwrite the other.
    const auto first = WritePrivateTemporaryFile(folder.Path("request-body"), "name=value\r\n");
    const auto second = WritePrivateTemporaryFile(folder.Path("request-body"), "");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(ModeOf(*first), 0600u);
    EXPECT_EQ(ReadWholeFile(*first), "name=value\r\n");
    EXPECT_EQ(ReadWholeFile(*second), "");
    // Ties the writer to the cleanup: if the naming changed on one side, files left after a crash
    // would never be swept.
    EXPECT_TRUE(IsLeftoverTemporaryName(std::filesystem::path(*first).filename().string())) << *first;
    EXPECT_FALSE(WritePrivateTemporaryFile(folder.Path("missing/request-body"), "x"));
}

TEST(LeftoverTemporaryFiles, OnlyTheWritersOwnPatternIsSwept) {
    // A match needs a non-empty name, a dot, digits, a hyphen, digits and `.tmp` at the very end.
    // `.16160-5.tmp` has nothing before the dot, and `mix.-5.tmp` lacks the first number.
    const struct {
        const char* name;
        bool leftover;
    } cases[] = {
        {"orvane_integrations.json.16160-3627785474.tmp", true},
        {"Song_1.mp3.7-0.tmp", true},
        {"a1b2.img.123-456.tmp", true},
        {"Song_1.mp3.tmp", false},           // a download's own temporary name
        {"notes.tmp", false},
        {"mix.16160-abc.tmp", false},
        {"mix.-5.tmp", false},
        {"mix.16160-.tmp", false},
        {".16160-5.tmp", false},
        {"mix.16160-5.tmp.bak", false},
        {"16160-5.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLeftoverTemporaryName(c.name), c.leftover) << c.name;

    ProgramFolder folder;
    for (const auto& c : cases) folder.Write(std::string("box/") + c.name, "x");
    // Its name fits the pattern, so being a folder is the sole reason it survives.
    std::filesystem::create_directories(folder.Path("box/kept.1-2.tmp"));  // a folder is not a file we wrote
    // Three rows of the table are marked as leftovers.
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(folder.Path("box/")), 3u);
    std::set<std::string> expected{"kept.1-2.tmp"};
    for (const auto& c : cases)
        if (!c.leftover) expected.insert(c.name);
    EXPECT_EQ(NamesIn(folder.Path("box")), expected);
    // A folder that does not exist counts as having nothing to remove.
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(folder.Path("absent/")), 0u);
}

TEST(ProtectDataFolder, CreatesOrTightensTheFolderAndItsFiles) {
    UmaskScope umask(022);
    ProgramFolder folder;
    // Neither `fresh` nor `data` exists yet, so missing parents are created here.
    ASSERT_TRUE(ProtectDataFolder(folder.Path("fresh/data/")).ok);
    EXPECT_EQ(ModeOf(folder.Path("fresh/data")), 0700u);

    folder.Write("old/data/orvane_integrations.json", "{}");
    folder.Write("old/data/media/song.mp3", "x");
    // Sets the looser modes explicitly, so the tightening below has something to change.
    ASSERT_EQ(::chmod(folder.Path("old/data").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.Path("old/data/orvane_integrations.json").c_str(), 0644), 0);
    ASSERT_TRUE(ProtectDataFolder(folder.Path("old/data/")).ok);
    EXPECT_EQ(ModeOf(folder.Path("old/data")), 0700u);
    EXPECT_EQ(ModeOf(folder.Path("old/data/orvane_integrations.json")), 0600u);
    // Tightening changes the mode and must leave the content alone.
    EXPECT_EQ(ReadWholeFile(folder.Path("old/data/orvane_integrations.json")), "{}");

    folder.Write("plain-file", "x");
    // A regular file in the folder's place is reported as a failure.
    EXPECT_FALSE(ProtectDataFolder(folder.Path("plain-file")).ok);
}
