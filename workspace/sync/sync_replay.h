#pragma once

#include "workspace/core/request_gate.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

class TOrvaneManager;

// Queued actions are recorded calls of the player's API that come from outside
// this computer (a sync room, an import file); applying one replays the call
// through the player API inside this process.

// An action that may be replayed: method upper-case, path trimmed, body as text.
struct QueuedAction {
    std::string method;
    std::string path;
    std::string body;
};

// Only the player's own state saves are replayed (POST "/api/state/put",
// "/api/settings" and "/api/preset"): whoever knows a room password must not
// be able to restore a backup, change payment settings or open addresses here.
bool IsReplayableAction(const std::string& method, const std::string& path);

// The replayable actions of `elements`, in order; everything else is left out.
std::vector<QueuedAction> ReplayableActions(const boost::json::array& elements);

// Whose rights an action is replayed with. An import acts for the member who
// sent it: each action passes the gate as that member's own request would
// (same token, the route's declared right). Without a member (a room's
// actions, and an import's undo) nothing is asked: only the replayable
// player routes above are ever replayed.
struct ReplayCaller {
    RequestGate* gate = nullptr;
    std::string token;
};

struct ReplayOutcome {
    bool exchanged = false;  // an answer came back, whatever its status
    int status = 0;
};
ReplayOutcome ReplayAction(TOrvaneManager& manager, const QueuedAction& action, const ReplayCaller& caller = {});

// Replays the replayable elements; the number that got an answer.
int ApplySyncActions(TOrvaneManager& manager, const boost::json::array& elements);

// The engine's own state answer (GET "/api/state"); nothing when the player
// API is not there to answer.
std::optional<std::string> FetchLocalState(TOrvaneManager& manager);

// The state sections an action writes.
std::vector<std::string> SectionsWrittenBy(const QueuedAction& action);
