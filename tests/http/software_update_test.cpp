/*
 * Runs the update check of a workspace service against a fake web server that plays both the
 * manifest address and the download address. The tests set canned answers, run background cycles
 * on the test thread, and read the result from the info answer, the server's hit counts and the
 * names in the updates folder. The base address travels through an environment variable, which the
 * whole process shares, so the fixture sets it before the workspace starts and removes it at the
 * end. The last test goes through the HTTP route instead and has to wait for the check.
 */
#include "common/text.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

namespace json = boost::json;

namespace {

constexpr char kManifestPath[] = "/api/suite/orvane-music/update-manifest";
constexpr char kBinaryPath[] = "/files/orvane-music-linux64";
const std::string kNewProgram = "#!/bin/sh\necho the new program\n";

class SoftwareUpdateTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        ::setenv("ORVANE_API_BASE", service_.Url("").c_str(), 1);
        StartWorkspace();
    }
    void TearDown() override {
        {
            // The inner braces give the lock back before the base teardown runs, which would
            // otherwise start with it held.
            std::lock_guard guard(manager_->Lock);
            manager_->PendingApplyScript.clear();  // nothing is applied to the test program
        }
        WorkspaceServiceFixture::TearDown();
        ::unsetenv("ORVANE_API_BASE");
    }

    void OfferManifest(json::object manifest) {
        service_.Answer(kManifestPath, {FakeAnswer::Kind::Fixed, 200, "application/json", JsonText(manifest)});
    }
    // The values go in unchecked, so a case can pass a digest that is wrong, empty or padded with
    // blanks.
    json::object Manifest(const std::string& version, const std::string& os, const std::string& digest) {
        return json::object{{"os", os},
                            {"latest_version", version},
                            {"release_notes", "Faster search."},
                            {"binary_update_url", service_.Url(kBinaryPath)},
                            {"binary_sha256", digest}};
    }
    json::object UpdateState() { return Info()["update"].as_object(); }
    // directory_iterator throws on a missing folder, so an empty set means the folder exists and
    // holds nothing. A leftover partial download would show up here too.
    std::set<std::string> UpdatesFolder() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(AppPath("updates")))
            names.insert(entry.path().filename().string());
        return names;
    }

    FakeWebServer service_;
};

TEST_F(SoftwareUpdateTest, OnlyAWholeVerifiedUpdateForThisPlatformIsStaged) {
    const std::string digest = Sha256Hex(kNewProgram);
    struct Case {
        const char* name;
        json::object manifest;
        FakeAnswer::Kind download;
        const char* status;
        int downloads;
    };
    // Version v1.2.0 counts as the running 1.2.0 despite its prefix. A manifest that rules itself
    // out by version or platform costs no download. The three cases in between are refused only
    // after the file was requested, hence one download.
    const Case cases[] = {
        {"same version", Manifest("v1.2.0", "linux64", digest), FakeAnswer::Kind::Fixed, "up_to_date", 0},
        {"wrong digest", Manifest("1.3.0", "linux64", std::string(64, 'a')), FakeAnswer::Kind::Fixed, "up_to_date", 1},
        {"no digest", Manifest("1.3.0", "linux64", ""), FakeAnswer::Kind::Fixed, "up_to_date", 1},
        {"cut short", Manifest("1.3.0", "linux64", digest), FakeAnswer::Kind::CutShort, "up_to_date", 1},
        {"other platform", Manifest("1.3.0", "win64", digest), FakeAnswer::Kind::Fixed, "up_to_date", 0},
    };
    for (const Case& c : cases) {
        // Hit counts add up over the loop, so the difference is compared: the cut-short case
        // starts at 2 and ends at 3.
        const int before = service_.Hits(kBinaryPath);
        OfferManifest(c.manifest);
        service_.Answer(kBinaryPath, {c.download, 200, "application/octet-stream", kNewProgram});
        manager_->RunBackgroundCycle();
        const json::object update = UpdateState();
        EXPECT_EQ(update.at("status"), c.status) << c.name;
        EXPECT_EQ(update.at("readyToRestart"), false) << c.name;
        EXPECT_EQ(service_.Hits(kBinaryPath) - before, c.downloads) << c.name;
        EXPECT_TRUE(UpdatesFolder().empty()) << c.name << ": nothing staged or left over";
        // A refused update also reports up_to_date, so the problem text is what tells it from the
        // same version, the one case where the text is empty.
        EXPECT_EQ(update.at("problem") != "", std::string(c.name) != "same version") << c.name;
    }
}

TEST_F(SoftwareUpdateTest, AVerifiedUpdateWaitsAsAnExecutableWithAScriptThatHoldsNoManifestText) {
    // A shell would expand or run parts of this text if the script held it: $(...), the backticks,
    // the semicolon, and the quotes that could end a quoted path. The info answer must still give
    // it back unchanged.
    const std::string version = "2.0.0 $(touch /tmp/orvane-pwned) `id`; rm -rf ~ '\"";
    // The digest is compared without case and surrounding blanks.
    OfferManifest(Manifest(version, "linux64", "  " + ToUpperAscii(Sha256Hex(kNewProgram)) + " "));
    service_.Answer(kBinaryPath, {FakeAnswer::Kind::Fixed, 200, "application/octet-stream", kNewProgram});
    manager_->RunBackgroundCycle();

    const json::object update = UpdateState();
    EXPECT_EQ(update.at("status"), "ready_to_restart");
    EXPECT_EQ(update.at("readyToRestart"), true);
    EXPECT_EQ(update.at("latestVersion"), json::value(version));
    EXPECT_EQ(update.at("releaseNotes"), "Faster search.");
    EXPECT_EQ(UpdatesFolder(), (std::set<std::string>{"apply_update.sh", "orvane-music_update_linux64.bin"}));
    const std::string staged = AppPath("updates/orvane-music_update_linux64.bin");
    EXPECT_EQ(ReadWholeFile(staged).value_or(""), kNewProgram);
    EXPECT_EQ(::access(staged.c_str(), X_OK), 0);
    const std::string script = ReadWholeFile(AppPath("updates/apply_update.sh")).value_or("");
    EXPECT_EQ(script.find("2.0.0"), std::string::npos);
    EXPECT_EQ(script.find("pwned"), std::string::npos);
    // Also catches a script that cannot be read: it becomes an empty string, which would pass the
    // two absence checks above but holds no quoted path.
    EXPECT_NE(script.find("'" + staged + "'"), std::string::npos);

    // A staged update is not checked again.
    const int checks = service_.Hits(kManifestPath);
    manager_->RunBackgroundCycle();
    EXPECT_EQ(service_.Hits(kManifestPath), checks);
}

class InstalledProgramUpdateTest : public SoftwareUpdateTest {
protected:
    void SetUp() override {
        // Set before the parent SetUp, because that call starts the workspace.
        installedProgram_ = true;
        SoftwareUpdateTest::SetUp();
    }
};

TEST_F(InstalledProgramUpdateTest, ANewerVersionIsAnnouncedForThePackageManagerAndNothingIsDownloaded) {
    OfferManifest(Manifest("1.3.0", "linux64", Sha256Hex(kNewProgram)));
    service_.Answer(kBinaryPath, {FakeAnswer::Kind::Fixed, 200, "application/octet-stream", kNewProgram});
    manager_->RunBackgroundCycle();

    const json::object update = UpdateState();
    EXPECT_EQ(update.at("status"), "installed_by_package");
    EXPECT_EQ(update.at("latestVersion"), "1.3.0");
    EXPECT_EQ(update.at("readyToRestart"), false);
    EXPECT_NE(std::string(update.at("problem").as_string()).find("package manager"), std::string::npos);
    EXPECT_EQ(service_.Hits(kBinaryPath), 0);
    EXPECT_TRUE(UpdatesFolder().empty());
}

TEST_F(SoftwareUpdateTest, UnusableAnswersLeaveNothingStaged) {
    service_.Answer(kManifestPath, {FakeAnswer::Kind::Fixed, 200, "text/html", "<html>maintenance</html>"});
    manager_->RunBackgroundCycle();
    EXPECT_EQ(UpdateState().at("status"), "up_to_date");

    service_.Answer(kManifestPath, {FakeAnswer::Kind::Fixed, 200, "application/json", "[1,2]"});
    manager_->RunBackgroundCycle();
    // JSON that is not an object leaves the status at checking, unlike a body that is not JSON,
    // which gave up_to_date above.
    EXPECT_EQ(UpdateState().at("status"), "checking");

    json::object noAddress = Manifest("1.10.0", "linux64", Sha256Hex(kNewProgram));
    noAddress.erase("binary_update_url");
    OfferManifest(noAddress);
    manager_->RunBackgroundCycle();
    EXPECT_EQ(UpdateState().at("status"), "checking");
    EXPECT_EQ(UpdateState().at("latestVersion"), "1.10.0");

    ::setenv("ORVANE_API_BASE", "http://127.0.0.1:1", 1);
    // The variable changed after the workspace started, and this cycle already follows it, so the
    // address is not fixed at the start.
    manager_->RunBackgroundCycle();
    EXPECT_EQ(UpdateState().at("status"), "offline");
    EXPECT_TRUE(UpdatesFolder().empty());
}

TEST_F(SoftwareUpdateTest, CheckNowAnswersAtOnceAndChecksInTheBackground) {
    OfferManifest(Manifest("1.2.0", "linux64", ""));
    const HttpReply reply = Post("/api/orvane/check-update", "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(ParseObject(reply.body)["message"], "Checking 127.0.0.1 for latest updates in background...");
    // Waits at most 500 times 10 ms, about five seconds, and stops at the first hit, since the
    // reply may come before the check has reached the server.
    for (int i = 0; i < 500 && service_.Hits(kManifestPath) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service_.Hits(kManifestPath), 1);
    EXPECT_NE(service_.LastRequest(kManifestPath).find("?os=linux64&current=1.2.0"), std::string::npos);
}

}  // namespace
