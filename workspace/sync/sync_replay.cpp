/*
 * Turns queued JSON elements into calls of the player API and runs them inside this process.
 * ReplayableActions filters and normalises the elements, and ReplayAction asks the caller's gate,
 * if there is one, before it calls the player. Cloud sync uses ApplySyncActions, which goes on
 * past failures, while the import calls ReplayAction itself and uses SectionsWrittenBy to know
 * what to undo.
 */
#include "workspace/sync/sync_replay.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "music/player_api.h"
#include "workspace/core/orvane_manager.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

namespace json = boost::json;

// Compared as whole strings and with case: "/api/settings/" or "/API/settings" does not match.
constexpr std::array<std::string_view, 3> kReplayablePaths = {"/api/state/put", "/api/settings", "/api/preset"};
// Lower-case, because SectionsWrittenBy lowers a name before looking it up here.
constexpr std::array<std::string_view, 6> kStateSections = {"settings", "catalog", "library",
                                                            "playlists", "lyrics", "recent"};

web::Request PlayerRequest(std::string method, std::string path, std::string body) {
    web::Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    // Copies the member, since the `path` parameter was moved from in the line above.
    request.target = request.path;
    request.body = std::move(body);
    request.peerAddress = "127.0.0.1";
    return request;
}

// Reads the action as a request of the caller's member (a token inside the
// action leaves its body, as from any request) and asks the gate about it;
// nothing when it may go on.
std::optional<GateRefusal> CallerRefusal(const ReplayCaller& caller, web::Request& request) {
    // Runs even when there is no gate, because reading the context is what takes a token out of
    // the body. A route without a row of its own gets the general rule for its method.
    RequestContext context = ReadRequestContext(
        request, PlayerApiRule(request.method, request.path).value_or(RuleWithoutRow(request.method)));
    if (!caller.gate) return std::nullopt;
    context.token = caller.token;  // never a token that came inside the action
    return caller.gate->Check(context);
}

// An object is written out as JSON and a string is passed on unchanged. A missing body, or one of
// another type such as an array or a number, becomes an empty object.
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
        // Covers a method that is present but blank; the default above serves one that is absent.
        if (action.method.empty()) action.method = "POST";
        if (IsReplayableAction(action.method, action.path)) actions.push_back(std::move(action));
    }
    return actions;
}

// A refusal by the gate counts as an exchange with the gate's status, and the player is not
// called. Only a player that gives no reply leaves `exchanged` false and the status 0, so callers
// must look at both members.
ReplayOutcome ReplayAction(TOrvaneManager& manager, const QueuedAction& action, const ReplayCaller& caller) {
    web::Request request = PlayerRequest(action.method, action.path, action.body);
    if (const auto refusal = CallerRefusal(caller, request)) return {true, refusal->status};
    const std::optional<web::Response> reply = manager.Player.Call(request);
    if (!reply) return {};
    return {true, reply->status};
}

int ApplySyncActions(TOrvaneManager& manager, const json::array& elements) {
    int sent = 0;
    // No caller is passed, so no gate is asked; the filter in ReplayableActions is what limits
    // these actions.
    for (const QueuedAction& action : ReplayableActions(elements))
        if (ReplayAction(manager, action).exchanged) ++sent;
    return sent;
}

std::optional<std::string> FetchLocalState(TOrvaneManager& manager) {
    std::optional<web::Response> reply = manager.Player.Call(PlayerRequest("GET", "/api/state", {}));
    if (!reply) return std::nullopt;
    return std::move(reply->body);
}

// The import restores exactly the sections named here, so this must keep up with what the
// replayable paths write. Settings and preset calls both count as "settings".
std::vector<std::string> SectionsWrittenBy(const QueuedAction& action) {
    if (action.path != "/api/state/put") return {"settings"};
    std::vector<std::string> sections;
    const auto body = ParseJsonObject(TrimView(action.body));
    if (!body) return sections;
    // A "section" member decides alone: {"section":" Lyrics "} gives "lyrics", and an unknown name
    // gives nothing. Without it each known top-level key counts, so {"catalog":1,"other":2} gives
    // "catalog".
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
