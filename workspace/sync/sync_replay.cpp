#include "workspace/sync/sync_replay.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/net/curl_http.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

namespace json = boost::json;

constexpr std::array<std::string_view, 3> kReplayablePaths = {"/api/state/put", "/api/settings", "/api/preset"};
constexpr std::array<std::string_view, 6> kStateSections = {"settings", "catalog", "library",
                                                            "playlists", "lyrics", "recent"};

std::string EngineUrl(const TOrvaneManager& manager, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(manager.Port.load()) + path;
}

std::string BodyText(const json::object& element) {
    const json::value* body = element.if_contains("body");
    if (!body) return "{}";
    if (body->is_object()) return JsonText(*body);
    if (body->is_string()) return std::string(body->get_string());
    return "{}";
}

bool IsStateSection(std::string_view name) {
    return std::find(kStateSections.begin(), kStateSections.end(), name) != kStateSections.end();
}

}  // namespace

bool IsReplayableAction(const std::string& method, const std::string& path) {
    return method == "POST" && std::find(kReplayablePaths.begin(), kReplayablePaths.end(), path) != kReplayablePaths.end();
}

std::vector<QueuedAction> ReplayableActions(const json::array& elements) {
    std::vector<QueuedAction> actions;
    for (const json::value& element : elements) {
        if (!element.is_object()) continue;
        const json::object& object = element.get_object();
        QueuedAction action{ToUpperAscii(GetTrimmedString(object, "method", "POST")), GetTrimmedString(object, "path"),
                            BodyText(object)};
        if (action.method.empty()) action.method = "POST";
        if (IsReplayableAction(action.method, action.path)) actions.push_back(std::move(action));
    }
    return actions;
}

ReplayOutcome ReplayAction(TOrvaneManager& manager, const QueuedAction& action) {
    OutboundRequest request;
    request.method = action.method;
    request.url = EngineUrl(manager, action.path);
    request.body = action.body;
    request.contentType = "application/json";
    request.accept = "application/json";
    const OutboundReply reply = HttpRequest(request, manager.UpdatesFolder());
    return {reply.ok && reply.status > 0, reply.status};
}

int ApplySyncActions(TOrvaneManager& manager, const json::array& elements) {
    int sent = 0;
    for (const QueuedAction& action : ReplayableActions(elements))
        if (ReplayAction(manager, action).exchanged) ++sent;
    return sent;
}

std::optional<std::string> FetchLocalState(TOrvaneManager& manager) {
    OutboundRequest request;
    request.url = EngineUrl(manager, "/api/state");
    request.accept = "application/json";
    const OutboundReply reply = HttpRequest(request, manager.UpdatesFolder());
    if (!reply.ok || reply.status == 0) return std::nullopt;
    return reply.body;
}

std::vector<std::string> SectionsWrittenBy(const QueuedAction& action) {
    if (action.path != "/api/state/put") return {"settings"};
    std::vector<std::string> sections;
    const auto body = ParseJsonObject(TrimView(action.body));
    if (!body) return sections;
    if (body->contains("section")) {
        const std::string name = ToLowerAscii(GetTrimmedString(*body, "section"));
        if (IsStateSection(name)) sections.push_back(name);
        return sections;
    }
    for (const auto& member : *body) {
        const std::string name = ToLowerAscii(TrimView(std::string_view(member.key().data(), member.key().size())));
        if (IsStateSection(name)) sections.push_back(name);
    }
    return sections;
}
