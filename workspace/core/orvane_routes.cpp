/*
 * Answers four fixed pairs of method and path from a constant table. A request is compared with
 * the table row by row, its body is parsed where the row asks for it, and the row's handler gets
 * both in a RouteInput. The body limit lookup reads the same table, so a route's limit stands
 * beside its handler. Handlers return complete JSON answers, failures included.
 */
#include "workspace/core/orvane_routes.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "workspace/core/browser_launcher.h"
#include "workspace/core/info_endpoint.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"

#include <string_view>

namespace {

namespace json = boost::json;

// Holds references only, so it is valid just for the handler call it is built for.
struct RouteInput {
    TOrvaneManager& manager;
    const web::Request& request;
    const json::object& body;  // the request object; empty for routes that read no body
};

using RouteHandler = WorkspaceAnswer (*)(const RouteInput&);

struct Route {
    std::string_view method;
    std::string_view path;
    RouteHandler handler;
    bool readsBody;
    web::BodyKind bodyLimit;
};

WorkspaceAnswer Info(const RouteInput& input) { return JsonAnswer(BuildInfoAnswer(input.manager)); }

WorkspaceAnswer Ping(const RouteInput& input) { return JsonAnswer(BuildPingAnswer(input.manager)); }

WorkspaceAnswer OpenUrl(const RouteInput& input) {
    const std::string url = GetTrimmedString(input.body, "url");
    // A refused address gets 422 and is not handed to the browser; a browser that does not start
    // gets 500.
    if (!IsAcceptableBrowserUrl(url))
        return JsonAnswer(R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})", 422);
    if (!OpenInBrowser(url))
        return JsonAnswer(R"({"ok":false,"opened":false,"error":"The web browser could not be started."})", 500);
    return JsonAnswer(R"({"ok":true,"opened":true})");
}

WorkspaceAnswer SaveIntegrationSettings(const RouteInput& input) {
    const Status saved = SaveIntegrations(input.manager, input.body);
    if (!saved) return JsonErrorAnswer("The integration settings could not be saved.", 500);
    return JsonAnswer(kIntegrationsSavedJson);
}

// Routes of services that do not exist yet are absent and answer like unknown
// paths. Routes that read a request object come after those that read the raw request.
constexpr Route kRoutes[] = {
    {"GET", "/api/orvane/info", Info, false, web::BodyKind::Small},
    {"GET", "/api/orvane/sync/ping", Ping, false, web::BodyKind::Small},
    {"POST", "/api/orvane/open-url", OpenUrl, true, web::BodyKind::Small},
    {"POST", "/api/orvane/integrations", SaveIntegrationSettings, true, web::BodyKind::Small},
};

}  // namespace

WorkspaceAnswer AnswerWorkspaceRoute(TOrvaneManager& manager, const web::Request& request) {
    for (const Route& route : kRoutes) {
        // Method and path must both match exactly: a POST to "/api/orvane/info" gets the 404
        // below, and so does "/api/orvane/info/".
        if (route.method != request.method || route.path != request.path) continue;
        json::object body;
        if (route.readsBody) {
            // A body that is not a JSON object leaves `body` empty; the handler still runs and has
            // to cope with missing members.
            if (auto parsed = ParseJsonObject(TrimView(request.body))) body = std::move(*parsed);
        }
        return route.handler({manager, request, body});
    }
    return JsonErrorAnswer("Requested action is not available.", 404);
}

std::optional<web::BodyKind> WorkspaceBodyLimit(std::string_view method, std::string_view path) {
    for (const Route& route : kRoutes)
        if (route.method == method && route.path == path) return route.bodyLimit;
    // A pair the table does not hold has no limit here, which the caller must tell apart from a
    // small one.
    return std::nullopt;
}
