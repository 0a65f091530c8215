/*
 * Checks what the engine tidies up at startup. The test plants leftover temporary files,
 * similar-looking user files and a settings file with loose permissions, then starts the engine.
 * Once it is listening, the leftovers must be gone, the user files unchanged and the permissions
 * private.
 */
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// Keeps the setuid, setgid and sticky bits too, so an unexpected special bit also fails the
// comparison. A missing file is reported as a failure here.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// What a killed engine leaves behind: one temporary file of its whole-file
// writes in each folder it writes to.
constexpr const char* kLeftovers[] = {
    "data/orvane_integrations.json.16160-3627785474.tmp",
    "data/media/Song_1.mp3.4242-17.tmp",
    "data/icon_cache/0cc175b9c0f1b6a831c399e269772661.img.4242-99.tmp",
    "updates/request-body.4242-5.tmp",
    "backups/OrvaneBackup_20250131.ovbk.4242-6.tmp",
};
// The user's own files, which look alike but are not the engine's.
constexpr const char* kUsersFiles[] = {
    "data/media/my mix.tmp",
    "data/media/Song_2.mp3.tmp",
    "backups/notes.2025-01.tmp.txt",
};

}  // namespace

TEST(EngineStartup, TightensTheDataFolderAndSweepsOnlyItsOwnLeftovers) {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html>player</html>");
    folder.Write("ui/music_seed.json", "[]");
    folder.Write("data/orvane_integrations.json", R"({"paystackSecretKey":"sk_live_private"})");
    for (const char* name : kLeftovers) folder.Write(name, "half-written");
    // These lack the full ending of two numbers and .tmp: one has no numbers before .tmp, another
    // ends in .txt.
    for (const char* name : kUsersFiles) folder.Write(name, "mine");
    ASSERT_EQ(::chmod(folder.Path("data").c_str(), 0755), 0);  // as older versions left them
    ASSERT_EQ(::chmod(folder.Path("data/orvane_integrations.json").c_str(), 0644), 0);

    EngineProcess engine(folder, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();

    EXPECT_EQ(ModeOf(folder.Path("data")), 0700u);
    EXPECT_EQ(ModeOf(folder.Path("data/orvane_integrations.json")), 0600u);
    for (const char* name : kLeftovers) EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
    for (const char* name : kUsersFiles) EXPECT_EQ(folder.Read(name), "mine") << name;
    // Tightening the mode must not cost the file its content.
    EXPECT_NE(folder.Read("data/orvane_integrations.json").find("sk_live_private"), std::string::npos);
    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
}
