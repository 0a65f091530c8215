#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

constexpr char kManifestPath[] = "/api/suite/orvane-music/update-manifest";
constexpr char kBinaryPath[] = "/downloads/orvane-music";

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string UpdateStatus(uint16_t port) {
    const auto info = ParseJsonObject(HttpFetch(port, "GET", "/api/orvane/info").body);
    const json::object* update = info ? GetObject(*info, "update") : nullptr;
    return update ? GetString(*update, "status") : std::string();
}

// The real program in a private folder, offered an update by a fake product
// service; the "new program" records that it ran and with which arguments.
class EngineUpdateTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        newProgram_ = "#!/bin/sh\necho \"ran $*\" >> '" + folder_.Path("new-program.log") + "'\n";
        service_.Answer(kBinaryPath, {FakeAnswer::Kind::Fixed, 200, "application/octet-stream", newProgram_});
        const json::object manifest{{"os", "linux64"},
                                    {"latest_version", "1.3.0"},
                                    {"binary_update_url", service_.Url(kBinaryPath)},
                                    {"binary_sha256", Sha256Hex(newProgram_)}};
        service_.Answer(kManifestPath, {FakeAnswer::Kind::Fixed, 200, "application/json", JsonText(manifest)});
    }

    ProgramFolder folder_;
    FakeWebServer service_;
    std::string newProgram_;
};

TEST_P(EngineUpdateTest, AVerifiedUpdateReplacesTheProgramOnceItEndsAndStartsTheNewOne) {
    const bool throughRestartRoute = GetParam();
    const std::string original = folder_.Read("orvane-music");
    ::setenv("ORVANE_API_BASE", service_.Url("").c_str(), 1);
    EngineProcess engine(folder_, "--headless");
    ::unsetenv("ORVANE_API_BASE");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    ASSERT_TRUE(WaitUntil([&] { return UpdateStatus(engine.Port()) == "ready_to_restart"; }, 30s))
        << UpdateStatus(engine.Port());

    if (throughRestartRoute) {
        const HttpReply reply = HttpFetch(engine.Port(), "POST", "/api/orvane/restart-update", "{}");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, R"({"ok":true,"restarting":true})");
        EXPECT_EQ(engine.WaitForExit(10000), 0) << engine.Output();
    } else {
        EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    }

    ASSERT_TRUE(WaitUntil([&] { return !folder_.Read("new-program.log").empty(); }, 20s));
    EXPECT_EQ(folder_.Read("new-program.log"), "ran --headless\n");
    EXPECT_EQ(folder_.Read("orvane-music"), newProgram_);
    EXPECT_EQ(folder_.Read("orvane-music.bak"), original);
    EXPECT_EQ(::access(folder_.Path("orvane-music").c_str(), X_OK), 0);
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(folder_.Path("updates/apply_update.sh")); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("updates/orvane-music_update_linux64.bin")));
}

INSTANTIATE_TEST_SUITE_P(ShutdownOrRestartRoute, EngineUpdateTest, ::testing::Bool());

// The manifest request already names the platform, so a manifest without "os"
// is meant for this one; a manifest naming another platform is never downloaded.
TEST(EngineUpdateManifest, IsRefusedOnlyWhenItNamesAnotherPlatform) {
    struct Case {
        const char* name;
        const char* os;  // nullptr: no "os" member
        const char* status;
        int downloads;
    };
    const Case cases[] = {
        {"no os member", nullptr, "ready_to_restart", 1},
        {"this platform", "linux64", "ready_to_restart", 1},
        {"another platform", "win64", "up_to_date", 0},
    };
    for (const Case& c : cases) {
        ProgramFolder folder;
        folder.InstallEngine();
        folder.Write("ui/index.html", "<html>player</html>");
        FakeWebServer service;
        const std::string program = "#!/bin/sh\nexit 0\n";
        service.Answer(kBinaryPath, {FakeAnswer::Kind::Fixed, 200, "application/octet-stream", program});
        json::object manifest{{"latest_version", "1.3.0"},
                              {"binary_update_url", service.Url(kBinaryPath)},
                              {"binary_sha256", Sha256Hex(program)}};
        if (c.os) manifest["os"] = c.os;
        service.Answer(kManifestPath, {FakeAnswer::Kind::Fixed, 200, "application/json", JsonText(manifest)});
        ::setenv("ORVANE_API_BASE", service.Url("").c_str(), 1);
        EngineProcess engine(folder, "--headless");
        ::unsetenv("ORVANE_API_BASE");
        ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
        ASSERT_TRUE(WaitUntil([&] { return service.Hits(kManifestPath) > 0; }, 30s)) << c.name;
        EXPECT_TRUE(WaitUntil([&] { return UpdateStatus(engine.Port()) == c.status; }, 30s))
            << c.name << ": " << UpdateStatus(engine.Port());
        EXPECT_EQ(service.Hits(kBinaryPath), c.downloads) << c.name;
        engine.Stop(SIGKILL);  // nothing staged is applied to the test folder
    }
}

}  // namespace
