/*
 * Checks where the program writes its data and with which permissions the folders are made. A
 * writable program folder is used itself, otherwise a folder under the user's home takes its
 * place, and the tests inspect real folders on disk to confirm the modes.
 */
#include "engine/startup_folders.h"
#include "platform/program_paths.h"
#include "tests/support/environment_scope.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission bits. If stat fails, the zeroed struct
    // gives mode 0.
    return info.st_mode & 07777;
}

}  // namespace

TEST(LocateProgramFolders, AWritableFolderStaysPortableAndAPackagedOneWritesUnderTheUsersHome) {
    ProgramFolder folder;
    // The first row shows that a writable program folder wins even when XDG_DATA_HOME is set. In
    // the others the variable counts only as an absolute path: relative, empty or unset, it gives
    // way to .local/share under HOME.
    const struct {
        std::string program;
        std::optional<std::string> xdgDataHome;
        std::string written;
        bool installed;
    } cases[] = {
        {folder.Base(), "/elsewhere/share", folder.Base(), false},
        {"/usr/lib/orvane-music/", "/srv/people/ann/share", "/srv/people/ann/share/orvane-music/", true},
        {"/usr/lib/orvane-music/", "/srv/people/ann/share/", "/srv/people/ann/share/orvane-music/", true},
        {"/usr/lib/orvane-music/", "relative/share", "/srv/home/ann/.local/share/orvane-music/", true},
        {"/usr/lib/orvane-music/", std::nullopt, "/srv/home/ann/.local/share/orvane-music/", true},
        {"/usr/lib/orvane-music/", "", "/srv/home/ann/.local/share/orvane-music/", true},
    };
    for (const auto& c : cases) {
        EnvironmentScope environment;
        environment.Set("HOME", "/srv/home/ann");
        environment.Set("XDG_DATA_HOME", c.xdgDataHome);
        const ProgramFolders folders = LocateProgramFolders(c.program);
        const std::string label = c.program + " with " + c.xdgDataHome.value_or("(unset)");
        EXPECT_EQ(folders.program, c.program) << label;
        EXPECT_EQ(folders.written, c.written) << label;
        EXPECT_EQ(folders.installed, c.installed) << label;
    }
}

TEST(LocateProgramFolders, AFolderThisAccountCannotWriteCountsAsInstalled) {
    // Permission bits do not stop root from writing, so the folder would still count as writable.
    if (::geteuid() == 0) GTEST_SKIP() << "root can write to every folder";
    ProgramFolder folder;
    ASSERT_EQ(::chmod(folder.Base().c_str(), 0555), 0);
    EXPECT_TRUE(LocateProgramFolders(folder.Base()).installed);
    ::chmod(folder.Base().c_str(), 0755);
}

TEST(PrepareProgramFolders, TheUsersDataFolderAndItsFoldersAreCreatedPrivate) {
    ProgramFolder folder;
    const std::string written = folder.Path("home/.local/share/orvane-music/");
    ASSERT_TRUE(PrepareProgramFolders({folder.Base(), written, true}));
    // The empty entry stands for the data folder itself.
    for (const char* path : {"", "data", "updates", "backups"}) EXPECT_EQ(ModeOf(written + path), 0700u) << path;

    // A portable copy's existing backups folder, opened up by its user, stays as it is.
    ASSERT_EQ(::mkdir(folder.Path("backups").c_str(), 0755), 0);
    ASSERT_TRUE(PrepareProgramFolders(ProgramFolders::Portable(folder.Base())));
    EXPECT_EQ(ModeOf(folder.Path("backups")), 0755u);
    // The two missing folders are still created private beside the existing one.
    EXPECT_EQ(ModeOf(folder.Path("data")), 0700u);
    EXPECT_EQ(ModeOf(folder.Path("updates")), 0700u);
}
