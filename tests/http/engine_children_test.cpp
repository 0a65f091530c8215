/*
 * Checks that child processes of the engine end with it, both when it is killed outright and when
 * SIGTERM lets it shut down. A fake web server supplies a transfer that is still running when the
 * signal comes. The child pids are collected beforehand, because orphans get a new parent once the
 * engine is gone. KillLeftovers runs after the expectations, so it cannot hide a child that stayed
 * alive.
 */
#include "platform/file_io.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Waits up to ten seconds for the process to end.
bool EndsSoon(pid_t pid) {
    for (int i = 0; i < 200 && !ProcessEnded(pid); ++i) std::this_thread::sleep_for(50ms);
    // Asked once more, as the process may have ended during the last pause.
    return ProcessEnded(pid);
}

// Kills what a failing run leaves behind, so it does not outlive the test.
void KillLeftovers(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids)
        if (!ProcessEnded(pid)) ::kill(pid, SIGKILL);
}

// The order of the names is unspecified, so callers should compare only counts or an empty list.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

class EngineChildrenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        folder_.Write("ui/music_seed.json", "[]");
    }
    std::string Quoted(const std::string& url) { return "\"" + url + "\""; }
    ProgramFolder folder_;
};

}  // namespace

TEST_F(EngineChildrenTest, ARecordingDiesWithAKilledEngine) {
    FakeWebServer station;
    station.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    EngineProcess engine(folder_, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    const HttpReply start =
        HttpFetch(engine.Port(), "POST", "/api/media/record/start", R"({"url":)" + Quoted(station.Url("/live")) + "}");
    ASSERT_EQ(start.status, 200) << start.body;
    // Waits up to four seconds for the recorder to reach the station, so that the child is surely
    // at work before it is looked up.
    for (int i = 0; i < 200 && station.Hits("/live") == 0; ++i) std::this_thread::sleep_for(20ms);
    const std::vector<pid_t> recorders = ChildrenOf(engine.Pid());
    ASSERT_EQ(recorders.size(), 1u);

    // SIGKILL cannot be caught, so the engine gets no chance to end the recorder itself. The
    // expected code is 128 + 9 = 137.
    EXPECT_EQ(engine.Stop(SIGKILL), 128 + SIGKILL);
    EXPECT_TRUE(EndsSoon(recorders[0]));
    KillLeftovers(recorders);
}

TEST_F(EngineChildrenTest, AStopSignalEndsDownloadsAndDialogsAtOnce) {
    FakeWebServer slow;
    slow.Answer("/slow.mp3", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    // A folder dialog the user never answers.
    folder_.Write("bin/zenity", "#!/bin/sh\ntouch \"" + folder_.Path("dialog.open") + "\"\nsleep 600\n");
    ::chmod(folder_.Path("bin/zenity").c_str(), 0755);
    const std::string originalPath = std::getenv("PATH");
    ::setenv("PATH", (folder_.Path("bin") + ":" + originalPath).c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    // Copied because the setenv below may invalidate the pointer from getenv. An unset variable is
    // remembered through the null pointer and unset again later.
    const std::string originalDisplay = display ? display : "";
    ::setenv("DISPLAY", ":7", 1);  // a desktop session, where the dialog is shown
    // The process takes its environment at the start, so the test can restore its own right after.
    // The engine keeps the PATH that finds the fake zenity first.
    EngineProcess engine(folder_, "--headless");
    ::setenv("PATH", originalPath.c_str(), 1);
    if (display) ::setenv("DISPLAY", originalDisplay.c_str(), 1);
    else ::unsetenv("DISPLAY");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    ASSERT_EQ(HttpFetch(engine.Port(), "POST", "/api/settings", R"({"volume":0.4})").status, 200);

    // Both requests stay open until the engine stops, so each needs its own thread, joined only
    // after Stop.
    std::thread download([&] {
        HttpFetch(engine.Port(), "POST", "/api/media/download",
                  R"({"url":)" + Quoted(slow.Url("/slow.mp3")) + R"(,"fileName":"slow"})");
    });
    std::thread dialog([&] { HttpFetch(engine.Port(), "POST", "/api/media/pick-folder"); });
    const std::string media = folder_.Path("data/media");
    // Waits up to ten seconds for both signs: a file in the media folder and the mark the dialog
    // script leaves.
    for (int i = 0; i < 500 && (NamesIn(media).empty() || !FileExists(folder_.Path("dialog.open"))); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(NamesIn(media).size(), 1u);  // the partial download
    std::vector<pid_t> children = ChildrenOf(engine.Pid());
    ASSERT_EQ(children.size(), 2u);  // curl and the dialog
    // Grandchildren count too, such as the "sleep 600" the dialog script starts. ChildrenOf
    // returns its own list, so appending to children does not disturb the loop.
    for (const pid_t child : ChildrenOf(children[0])) children.push_back(child);
    for (const pid_t child : ChildrenOf(children[1])) children.push_back(child);

    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    EXPECT_EQ(engine.Output().find("taking too long"), std::string::npos);  // the orderly way, not the last guard
    download.join();
    dialog.join();
    for (const pid_t child : children) EXPECT_TRUE(EndsSoon(child)) << child;
    KillLeftovers(children);
    EXPECT_EQ(NamesIn(media), std::vector<std::string>{});  // a cut download leaves nothing
    const std::string wal = folder_.Path("data/orvane_music.sqlite3-wal");
    // SQLite empties or removes the write-ahead log when the last connection closes properly, so
    // leftover content would mean the database was not closed.
    EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
}
