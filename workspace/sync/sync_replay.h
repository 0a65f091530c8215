#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

class TOrvaneManager;

// Queued actions are recorded calls of the player's API that come from outside
// this computer (a sync room, an import file); applying one replays the call
// against this engine on the loopback address, without a staff sign-in.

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

struct ReplayOutcome {
    bool exchanged = false;  // an answer came back, whatever its status
    int status = 0;
};
ReplayOutcome ReplayAction(TOrvaneManager& manager, const QueuedAction& action);

// Replays the replayable elements; the number that got an answer.
int ApplySyncActions(TOrvaneManager& manager, const boost::json::array& elements);

// The engine's own state answer (GET "/api/state" on loopback); nothing when
// no exchange took place.
std::optional<std::string> FetchLocalState(TOrvaneManager& manager);

// The state sections an action writes.
std::vector<std::string> SectionsWrittenBy(const QueuedAction& action);
