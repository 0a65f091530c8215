#pragma once

#include "lib/json/json_reader.h"
#include "tests/support/service_fixture.h"
#include "workspace/access/staff_gate.h"
#include "workspace/core/orvane_router.h"
#include "workspace/workspace_jobs.h"
#include "workspace/workspace_routes.h"

#include <string>

// The engine's HTTP service with the workspace router over a program folder
// "app/" inside the test folder, so that "../common/" stays private to the test.
class WorkspaceServiceFixture : public ServiceFixture {
protected:
    static constexpr uint16_t kManagerPort = 19031;

    std::string AppPath(const std::string& relative) const { return folder_.Path("app/" + relative); }
    void WriteApp(const std::string& relative, const std::string& content) { folder_.Write("app/" + relative, content); }

    // The engine's own workspace: the staff access gate unless the test brings
    // another, and the background steps of the engine.
    void StartWorkspace(const std::string& title = "Orvane Music: Offline Player",
                        std::unique_ptr<RequestGate> gate = nullptr, std::unique_ptr<MediaRouter> media = nullptr) {
        ProgramFolders folders = ProgramFolders::Portable(folder_.Path("app"));
        folders.installed = installedProgram_;
        auto manager =
            std::make_unique<TOrvaneManager>("orvane-music", title, folders, kManagerPort, EngineWorkspaceJobs());
        manager_ = manager.get();
        ServiceParts parts;
        if (!gate) gate = MakeStaffAccessGate(*manager);
        parts.workspace = std::make_unique<TOrvaneRouter>(std::move(manager), EngineRouteTables(), std::move(gate));
        parts.media = std::move(media);
        StartService(std::move(parts));
    }

    static boost::json::object ParseObject(const std::string& text) {
        auto parsed = ParseJson(text);
        EXPECT_TRUE(parsed && parsed->is_object()) << text;
        return parsed && parsed->is_object() ? parsed->as_object() : boost::json::object();
    }

    boost::json::object Info() {
        const HttpReply reply = Get("/api/orvane/info");
        EXPECT_EQ(reply.status, 200);
        return ParseObject(reply.body);
    }

    TOrvaneManager* manager_ = nullptr;
    bool installedProgram_ = false;  // as when installed from a package: never replaced by the engine
};
