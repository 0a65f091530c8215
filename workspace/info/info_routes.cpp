/*
 * Serves the info, ping, open-url and integrations routes. Info and Ping wrap JSON text built
 * elsewhere, SaveIntegrationSettings turns the result of a save into an answer, and OpenUrl does
 * its own checking and picks its own status.
 */
#include "workspace/info/info_routes.h"

#include "lib/json/json_reader.h"
#include "workspace/core/browser_launcher.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/info/info_endpoint.h"
#include "workspace/messaging/integration_settings.h"

namespace {

WorkspaceAnswer Info(const RouteInput& input) { return JsonAnswer(BuildInfoAnswer(input.manager)); }

WorkspaceAnswer Ping(const RouteInput& input) { return JsonAnswer(BuildPingAnswer(input.manager)); }

WorkspaceAnswer OpenUrl(const RouteInput& input) {
    const std::string url = GetTrimmedString(input.body, "url");
    // The check comes before the launch because the url is whatever the caller sent. A refused one
    // answers 422 and a browser that does not start answers 500, so the two can be told apart.
    if (!IsAcceptableBrowserUrl(url))
        return JsonAnswer(R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})", 422);
    if (!OpenInBrowser(url))
        return JsonAnswer(R"({"ok":false,"opened":false,"error":"The web browser could not be started."})", 500);
    return JsonAnswer(R"({"ok":true,"opened":true})");
}

WorkspaceAnswer SaveIntegrationSettings(const RouteInput& input) {
    // A failed store becomes a 500; a save that dropped keys still succeeds, and its message names
    // the services concerned.
    return IntegrationsSaveAnswer(SaveIntegrations(input.manager, input.body));
}

constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/info", RouteRight::None, Info, false},
    {"GET", "/api/orvane/sync/ping", RouteRight::None, Ping, false},
    {"POST", "/api/orvane/open-url", RouteRight::SignIn, OpenUrl, true},
    {"POST", "/api/orvane/integrations", RouteRight::ManageSettings, SaveIntegrationSettings, true},
};

}  // namespace

RouteTable InfoRoutes() { return kRoutes; }
