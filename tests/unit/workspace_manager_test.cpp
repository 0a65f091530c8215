#include "lib/json/json_reader.h"
#include "tests/support/program_folder.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/net/update_check.h"
#include "workspace/sync/cloud_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

std::unique_ptr<TOrvaneManager> NewManager(const ProgramFolder& folder, WorkspaceJobs jobs = {}) {
    return std::make_unique<TOrvaneManager>("  Orvane-Music ", " Orvane Music ",
                                            ProgramFolders::Portable(folder.Base() + "app"), 19031, std::move(jobs));
}

WorkspaceJobs OneCycleJob(std::function<void(TOrvaneManager&)> run) {
    return {{WorkspaceJob::When::EachCycle, std::move(run)}};
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST(OrvaneManager, ConstructionSetsIdentityAndFolders) {
    ProgramFolder folder;
    auto manager = NewManager(folder);
    EXPECT_EQ(manager->AppSlug, "orvane-music");
    EXPECT_EQ(manager->AppName, "Orvane Music");
    EXPECT_EQ(manager->BaseDir, folder.Base() + "app/");
    EXPECT_EQ(manager->MachineId.size(), 16u);
    EXPECT_FALSE(manager->LanAddress.empty());
    EXPECT_EQ(manager->LatestVersion, kAppVersion);
    EXPECT_EQ(manager->UpdateStatus, "up_to_date");
    for (const char* sub : {"data", "updates", "backups"})
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path(std::string("app/") + sub))) << sub;
}

TEST(OrvaneManager, BadDocumentsReadAsTheirDefaultAndTheNextSaveReplacesThem) {
    ProgramFolder folder;
    auto manager = NewManager(folder);
    const std::string path = manager->DataPath("doc.json");
    const auto defaults = [] { return json::value(json::object{{"fallback", true}}); };
    for (const char* stored : {"", "{not json", "[1,2]", "\"text\"", "{\"a\":1"}) {
        folder.Write("app/data/doc.json", stored);
        EXPECT_EQ(manager->LoadDocument(path, DocumentKind::Object, defaults), defaults()) << stored;
    }
    for (const char* stored : {"", "[1,", "{\"a\":[]}", "7"}) {
        folder.Write("app/data/doc.json", stored);
        EXPECT_EQ(manager->LoadDocument(path, DocumentKind::Array), json::array()) << stored;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(manager->LoadDocument(path, DocumentKind::Object, defaults), defaults());
    EXPECT_FALSE(std::filesystem::exists(path));  // reading never writes the default

    folder.Write("app/data/doc.json", R"({"kept":"as stored"})");
    EXPECT_EQ(manager->LoadDocument(path, DocumentKind::Object, defaults), (json::object{{"kept", "as stored"}}));

    ASSERT_TRUE(manager->SaveDocument(path, json::object{{"b", json::array{1, "x"}}}).ok);
    EXPECT_EQ(folder.Read("app/data/doc.json"), "{\n  \"b\": [\n    1,\n    \"x\"\n  ]\n}");
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path("app/data")))
        EXPECT_EQ(entry.path().filename(), "doc.json");  // no temporary file is left behind
}

TEST(OrvaneManager, LogEntriesGoFirstAndTheOldestFallOff) {
    ProgramFolder folder;
    auto manager = NewManager(folder);
    const std::string path = manager->DataPath(kNotificationsDocument);
    folder.Write(std::string("app/data/") + kNotificationsDocument, R"({"an":"object"})");
    ASSERT_TRUE(manager->PrependLogEntry(path, {{"n", 0}}, 25).ok);
    EXPECT_EQ(manager->LoadDocument(path, DocumentKind::Array), (json::array{json::object{{"n", 0}}}));
    for (int n = 1; n <= 25; ++n) ASSERT_TRUE(manager->PrependLogEntry(path, {{"n", n}}, 25).ok);
    const json::array log = manager->LoadDocument(path, DocumentKind::Array).as_array();
    ASSERT_EQ(log.size(), 25u);
    EXPECT_EQ(log.front().as_object().at("n"), 25);
    EXPECT_EQ(log.back().as_object().at("n"), 1);
}

TEST(OrvaneManager, CyclesNeverOverlapAndAFailingJobEndsOnlyItsOwnRun) {
    ProgramFolder folder;
    std::atomic<int> syncs{0};
    std::atomic<int> laterJobs{0};
    std::atomic<bool> release{false};
    std::atomic<bool> fail{false};
    WorkspaceJobs jobs = OneCycleJob([&](TOrvaneManager&) {
        ++syncs;
        while (!release) std::this_thread::sleep_for(1ms);
        if (fail) throw std::runtime_error("service unreachable");
    });
    jobs.push_back({WorkspaceJob::When::EachCycle, [&](TOrvaneManager&) { ++laterJobs; }});
    jobs.push_back({WorkspaceJob::When::EveryTick, [&](TOrvaneManager&) { ADD_FAILURE() << "ticks are not cycles"; }});
    auto manager = NewManager(folder, std::move(jobs));

    std::thread first([&] { manager->RunBackgroundCycle(); });
    ASSERT_TRUE(WaitFor([&] { return syncs == 1; }));
    manager->RunBackgroundCycle();  // returns at once: the first one is still running
    EXPECT_EQ(syncs, 1);
    release = true;
    first.join();

    fail = true;
    EXPECT_NO_THROW(manager->RunBackgroundCycle());
    EXPECT_FALSE(manager->CycleRunning);
    manager->RunBackgroundCycle();
    EXPECT_EQ(syncs, 3);
    EXPECT_EQ(laterJobs, 3);  // a failing job does not hold back the ones after it
}

TEST(OrvaneManager, CloudSyncCountsAsConfiguredOnlyWhenSwitchedOnWithBothSecrets) {
    ProgramFolder folder;
    auto manager = NewManager(folder);
    const std::string file = std::string("app/data/") + kIntegrationsDocument;
    const struct {
        const char* settings;
        bool configured;
    } cases[] = {
        {R"({"cloudSyncEnabled":true,"syncRoomCode":"ROOM","syncPasskey":"pass"})", true},
        {R"({"cloudSyncEnabled":false,"syncRoomCode":"ROOM","syncPasskey":"pass"})", false},
        {R"({"cloudSyncEnabled":"true","syncRoomCode":"ROOM","syncPasskey":"pass"})", false},
        {R"({"cloudSyncEnabled":true,"syncRoomCode":"  RM  ","syncPasskey":"pass"})", false},
        {R"({"cloudSyncEnabled":true,"syncRoomCode":"ROOM","syncPasskey":"pas "})", false},
        {"corrupt", false},
    };
    for (const auto& c : cases) {
        folder.Write(file, c.settings);
        EXPECT_EQ(CloudSyncConfigured(*manager), c.configured) << c.settings;
    }
}

TEST(OrvaneManager, UpdateStepKeepsTheStatusTruthful) {
    ProgramFolder folder;
    std::atomic<int> checks{0};
    std::atomic<int> mode{0};  // 0: manifest fetched, 1: manifest failed, 2: error
    const auto check = [&](TOrvaneManager& manager) {
        ++checks;
        EXPECT_EQ(manager.UpdateStatus, "checking");
        if (mode == 2) throw std::runtime_error("broken manifest");
        if (mode == 0) manager.UpdateStatus = "up_to_date";
        return mode == 0;
    };
    auto manager = NewManager(folder, OneCycleJob([&](TOrvaneManager& m) { RunUpdateStep(m, check); }));
    manager->RunBackgroundCycle();
    EXPECT_EQ(manager->UpdateStatus, "up_to_date");
    mode = 1;
    manager->RunBackgroundCycle();
    EXPECT_EQ(manager->UpdateStatus, "offline");
    mode = 2;
    manager->RunBackgroundCycle();
    EXPECT_EQ(manager->UpdateStatus, "up_to_date");

    manager->UpdateStatus = "ready_to_restart";
    manager->PendingApplyScript = folder.Path("app/updates/apply_update.sh");
    const int before = checks;
    manager->RunBackgroundCycle();
    EXPECT_EQ(checks, before);  // a staged update is not checked again
    EXPECT_EQ(manager->UpdateStatus, "ready_to_restart");
}

TEST(OrvaneManager, ShutdownWaitsForARunningCycleAndCancelsOneThatHasNotStarted) {
    ProgramFolder folder;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    const WorkspaceJobs jobs = OneCycleJob([&](TOrvaneManager& manager) {
        ++started;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(manager.AppSlug, "orvane-music");  // the manager is still alive
        ++finished;
    });
    auto manager = NewManager(folder, jobs);
    manager->StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return started == 1; }));
    manager.reset();
    EXPECT_EQ(finished, 1);

    auto second = NewManager(folder, jobs);
    second->StartUpdateCheck();
    second.reset();  // still in its first-cycle delay: the cycle never runs
    EXPECT_EQ(started, 1);
}

TEST(OrvaneManager, APendingUpdateScriptStartsOnceAndOnlyWhenItExists) {
    ProgramFolder folder;
    auto manager = NewManager(folder);
    const std::string marker = folder.Path("ran.txt");
    folder.Write("app/updates/apply_update.sh", "echo ran >> '" + marker + "'\n");
    manager->PendingApplyScript = folder.Path("app/updates/apply_update.sh");
    manager->RunPendingUpdate();
    manager->RunPendingUpdate();
    EXPECT_TRUE(manager->PendingApplyScript.empty());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(folder.Read("ran.txt"), "ran\n");

    manager->PendingApplyScript = folder.Path("app/updates/missing.sh");
    EXPECT_NO_THROW(manager->RunPendingUpdate());
    EXPECT_TRUE(manager->PendingApplyScript.empty());
}
