#include "workspace/net/update_routes.h"

#include "lib/json/json_writer.h"
#include "platform/outbound_target.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Long enough for the answer to leave before the process is asked to end.
constexpr std::chrono::milliseconds kRestartAnswerGrace{300};

std::string ServiceHostName() {
    const auto address = ParseWebAddress(TOrvaneManager::ApiBaseUrl());
    return address ? address->host : std::string("the update service");
}

WorkspaceAnswer CheckUpdate(const RouteInput& input) {
    input.manager.StartUpdateCheck();
    const std::string message = "Checking " + ServiceHostName() + " for latest updates in background...";
    return JsonAnswer(JsonText(boost::json::object{{"ok", true}, {"message", message}}));
}

// Starts the staged update's script, then ends the engine the orderly way (as
// on Ctrl-C) once the answer is out; the script waits for the end before it
// touches the program file. Without a staged update the engine simply ends.
WorkspaceAnswer RestartUpdate(const RouteInput& input) {
    input.manager.RunPendingUpdate();
    std::thread([] {
        std::this_thread::sleep_for(kRestartAnswerGrace);
        ::kill(::getpid(), SIGTERM);
    }).detach();
    return JsonAnswer(R"({"ok":true,"restarting":true})");
}

constexpr WorkspaceRoute kRoutes[] = {
    {"POST", "/api/orvane/check-update", RouteRight::SignIn, CheckUpdate, false},
    {"POST", "/api/orvane/restart-update", RouteRight::ManageSettings, RestartUpdate, false},
};

}  // namespace

RouteTable UpdateRoutes() { return kRoutes; }
