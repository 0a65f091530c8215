/*
 * Runs the engine as a real process and checks its life from start to exit: the address it prints,
 * the routes it serves, the files it leaves and the exit code. Tests wait for the listening line
 * before using the port, because the engine may settle on a later one than configured. Port tests
 * occupy ports with plain listening sockets, and two tests expect the engine to give up with a
 * message instead of serving.
 */
#include "platform/local_network.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Has to agree with the engine's own first port; the message checked below names 19031 to 19046,
// which is this port and the 15 after it.
constexpr uint16_t kConfiguredPort = 19031;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        folder_.Write("ui/music_seed.json", R"([{"id":"s1","title":"Seeded","url":"https://x.example/s1.mp3"}])");
    }
    ProgramFolder folder_;
};

// Holds a listening socket on a port (never accepting) so the engine must look further.
class PortBlocker {
public:
    // A failed bind or listen does not throw; it leaves Held() false, and the caller decides
    // whether another holder of the port is good enough.
    explicit PortBlocker(uint16_t port) {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;  // earlier engines may leave the port in TIME_WAIT
        ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        // Listening is enough to make the port look used: the system completes connections up to
        // the backlog although nobody accepts them.
        held_ = ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(descriptor_, 4) == 0;
    }
    ~PortBlocker() { ::close(descriptor_); }
    bool Held() const { return held_; }

private:
    int descriptor_;
    bool held_ = false;
};

// Tries 16 ports beginning with `from` and returns 0 when all of them accept a connection. Only a
// listening port counts as in use, so one that is bound but not listening is still returned.
uint16_t FirstPortNotInUse(uint16_t from) {
    for (uint16_t port = from; port < from + 16; ++port)
        if (!CanConnectLocal(port)) return port;
    return 0;
}

}  // namespace

TEST_F(EngineTest, HeadlessStartServesAndSigtermShutsDownInOrder) {
    EngineProcess engine(folder_, "--headless");
    const std::string url = engine.WaitForListeningLine();
    ASSERT_FALSE(url.empty()) << engine.Output();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(url.back(), '/');
    const HttpReply state = HttpFetch(engine.Port(), "GET", "/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_NE(state.body.find("Seeded"), std::string::npos);
    EXPECT_EQ(HttpFetch(engine.Port(), "POST", "/api/settings", R"({"volume":0.3})").status, 200);

    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    const std::string wal = folder_.Path("data/orvane_music.sqlite3-wal");
    // SQLite empties or removes its write-ahead log when the last connection closes in order, so a
    // log with content would mean the database was not closed properly.
    EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
    EXPECT_FALSE(CanConnectLocal(engine.Port()));
}

TEST_F(EngineTest, MediaServicesRunInTheEngineAndShutdownEndsARecording) {
    FakeWebServer station;
    station.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
    EngineProcess engine(folder_, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    const HttpReply upload = HttpFetch(engine.Port(), "POST", "/api/media/upload",
                                       R"({"dataBase64":"SUQzMDEyMzQ1Njc4OQ==","fileName":"ten.mp3"})");
    EXPECT_EQ(upload.status, 200) << upload.body;
    // A negative range asks for the end of the file: -3 means its last three bytes, answered with
    // 206 and not with the whole file.
    const HttpReply range = HttpFetch(engine.Port(), "GET", "/api/media/file/ten.mp3", {}, {"Range: bytes=-3"});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, "789");

    const HttpReply start = HttpFetch(engine.Port(), "POST", "/api/media/record/start",
                                      R"({"url":")" + station.Url("/live") + R"("})");
    ASSERT_EQ(start.status, 200) << start.body;
    // Waits at most 100 * 20 ms, about 2 seconds, until the station is contacted; before that the
    // recorder process might not exist yet.
    for (int i = 0; i < 100 && station.Hits("/live") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The process ids must be collected while the engine runs, since they can't be found through
    // its pid after it exits.
    const std::vector<pid_t> recorders = ChildrenOf(engine.Pid());
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    // Signal 0 delivers nothing and only tests whether the process exists. A finished process that
    // nobody reaped would still be found, so ESRCH proves both.
    EXPECT_TRUE(::kill(recorders[0], 0) != 0 && errno == ESRCH);  // stopped and reaped, not left running
}

TEST_F(EngineTest, DownloadsArePrivateAndATakenNameGetsANumber) {
    // The two bodies differ in length and content, so an overwritten or mixed-up file shows when
    // both are read back.
    const std::string first = "ID3" + std::string(2000, '1'), second = "ID3" + std::string(3000, '2');
    FakeWebServer web;
    web.Answer("/first.mp3", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", first});
    web.Answer("/second.mp3", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", second});
    EngineProcess engine(folder_, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    // Both downloads send the same id, so both want Kept_Song.mp3; the second must be stored as
    // Kept_Song_2.mp3 and report the name it could not have.
    const auto download = [&](const std::string& path) {
        return HttpFetch(engine.Port(), "POST", "/api/media/download",
                         R"({"url":")" + web.Url(path) + R"(","id":"Kept Song"})");
    };
    const HttpReply stored = download("/first.mp3");
    EXPECT_EQ(stored.status, 200) << stored.body;
    EXPECT_NE(stored.body.find(R"("fileName":"Kept_Song.mp3")"), std::string::npos) << stored.body;
    const HttpReply again = download("/second.mp3");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_NE(again.body.find(R"("fileName":"Kept_Song_2.mp3")"), std::string::npos) << again.body;
    EXPECT_NE(again.body.find(R"("nameTaken":"Kept_Song.mp3")"), std::string::npos) << again.body;

    EXPECT_EQ(folder_.Read("data/media/Kept_Song.mp3"), first);
    EXPECT_EQ(folder_.Read("data/media/Kept_Song_2.mp3"), second);
    for (const char* name : {"Kept_Song.mp3", "Kept_Song_2.mp3"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder_.Path(std::string("data/media/") + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
}

TEST_F(EngineTest, CtrlCAlsoShutsDownAndDataSurvivesARestart) {
    {
        ::setenv("ORVANE_HEADLESS", "1", 1);
        // Headless mode comes from the environment here, not from an argument. The variable is
        // removed once the process has started, so the second engine depends on --server-only
        // alone.
        EngineProcess engine(folder_, "");
        ::unsetenv("ORVANE_HEADLESS");
        ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
        EXPECT_EQ(HttpFetch(engine.Port(), "POST", "/api/preset", R"({"preset":"rock"})").status, 200);
        EXPECT_EQ(engine.Stop(SIGINT), 0) << engine.Output();
    }
    EngineProcess again(folder_, "--server-only");
    ASSERT_FALSE(again.WaitForListeningLine().empty());
    // The preset was set through the first engine, so finding it here shows that it was read back
    // from the shared folder.
    EXPECT_NE(HttpFetch(again.Port(), "GET", "/api/state").body.find("\"eqPreset\":\"rock\""), std::string::npos);
    EXPECT_EQ(again.Stop(SIGTERM), 0);
}

TEST_F(EngineTest, TheAddressShownIsTheEnginesOwnWhileTheFirstPortAndTheNextAreHeld) {
    // The seed names this folder, so only this engine's state contains it.
    const std::string marker = std::filesystem::path(folder_.Base()).parent_path().filename();
    folder_.Write("ui/music_seed.json", R"([{"id":"s1","title":")" + marker + R"(","url":"https://x.example/s1.mp3"}])");
    const PortBlocker first(kConfiguredPort);  // when not held here, another program holds it
    for (int start = 0; start < 4; ++start) {
        // Looked up anew in each round because the ports in use can change between starts. With
        // 19031 held and 19032 free, expected is 19032 and 19033 gets blocked too, so the engine
        // may show neither 19031 nor 19033.
        const uint16_t expected = FirstPortNotInUse(kConfiguredPort + 1);
        ASSERT_NE(expected, 0);
        const PortBlocker above(expected + 1);
        EngineProcess engine(folder_, "--headless");
        ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
        const uint16_t shown = engine.Port();
        EXPECT_NE(shown, kConfiguredPort);
        EXPECT_NE(shown, expected + 1);
        // Another program answering on the shown port could not know the marker, so this catches
        // an address that belongs to someone else.
        EXPECT_NE(HttpFetch(shown, "GET", "/api/state").body.find(marker), std::string::npos) << "start " << start;
        // The workspace reports the same port.
        EXPECT_NE(HttpFetch(shown, "GET", "/api/orvane/sync/ping").body.find("\"port\":" + std::to_string(shown)),
                  std::string::npos);
        EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    }
}

TEST_F(EngineTest, WhenEveryPortIsHeldTheEngineSaysSoAndExits) {
    std::vector<std::unique_ptr<PortBlocker>> blockers;
    // Covers the whole range the engine tries. A port that can't be bound here is accepted if
    // something already answers on it, since it is then just as unavailable.
    for (uint16_t port = kConfiguredPort; port < kConfiguredPort + 16; ++port) {
        blockers.push_back(std::make_unique<PortBlocker>(port));
        ASSERT_TRUE(blockers.back()->Held() || CanConnectLocal(port)) << port;  // else another program holds it
    }
    EngineProcess engine(folder_, "--headless");
    const int exitCode = engine.WaitForExit(10000);
    EXPECT_NE(exitCode, 0) << engine.Output();
    // WaitForExit gives -1 when the time runs out, which would pass the check for a nonzero code
    // above.
    EXPECT_NE(exitCode, -1) << "still running: " << engine.Output();
    EXPECT_NE(engine.Output().find("No port from 19031 to 19046 could be used"), std::string::npos) << engine.Output();
    EXPECT_EQ(engine.Output().find("listening"), std::string::npos);
}

TEST_F(EngineTest, ADamagedDatabaseStopsTheStartWithAClearMessage) {
    // The file lacks the header that SQLite databases begin with, so SQLite rejects it as soon as
    // it reads it.
    const std::string junk(4096, 'J');
    folder_.Write("data/orvane_music.sqlite3", junk);
    EngineProcess engine(folder_, "--headless");
    EXPECT_EQ(engine.WaitForExit(10000), 1);
    EXPECT_NE(engine.Output().find("not a database"), std::string::npos) << engine.Output();
    EXPECT_EQ(engine.Output().find("listening"), std::string::npos);
    // The engine must leave the damaged file byte for byte as it was, not replace it with a new
    // database, so that its owner can still try to recover it.
    EXPECT_EQ(folder_.Read("data/orvane_music.sqlite3"), junk);
}
