/*
 * Exports the local state as one JSON answer and imports a list of actions as a unit. The import
 * takes a snapshot of the state, replays the actions in order and notes the sections they write.
 * At the first failure it writes those sections back from the snapshot and stops. Both directions
 * reach the state through the player API by way of the replay functions.
 */
#include "workspace/sync/sync_transfer.h"

#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/sync/sync_replay.h"

#include <set>

namespace {

namespace json = boost::json;

constexpr char kNoStateForImport[] = "Could not read the current application state, so nothing was imported.";

// Adds the local state as `state` when it was read and parses.
void AddState(json::object& answer, const std::optional<std::string>& state) {
    if (!state || state->empty()) return;
    if (auto parsed = ParseJson(*state)) answer.emplace("state", std::move(*parsed));
}

// Writes each section back as the snapshot holds it.
void RestoreSections(TOrvaneManager& manager, const json::object& snapshot, const std::set<std::string>& sections) {
    for (const std::string& name : sections) {
        const json::value* value = snapshot.if_contains(name);
        if (!value) continue;
        const json::object put{{"section", name}, {"value", *value}};
        // No caller is passed, so the undo does not depend on the rights of the member whose
        // import was refused.
        ReplayAction(manager, QueuedAction{"POST", "/api/state/put", JsonText(put)});
    }
}

// `position` starts at 1 and counts the replayable actions only. If the first element of the file
// was filtered out and the second is refused, the message says action 1.
WorkspaceAnswer ImportFailed(size_t position, const QueuedAction& action) {
    const std::string message = "The import stopped at action " + std::to_string(position) + " (" + action.path +
                                "), which was refused, so nothing was imported.";
    return JsonAnswer(JsonText(json::object{{"ok", false}, {"error", message}, {"appliedCount", 0}}), 422);
}

}  // namespace

WorkspaceAnswer ExportSyncState(TOrvaneManager& manager) {
    json::object answer{{"ok", true},
                        {"appSlug", manager.AppSlug},
                        {"appName", manager.AppName},
                        {"version", kAppVersion},
                        {"machineId", manager.MachineId},
                        {"exportedAt", LocalNow()}};
    AddState(answer, FetchLocalState(manager));
    return JsonAnswer(JsonText(answer));
}

WorkspaceAnswer ImportSyncActions(TOrvaneManager& manager, const json::object& body, const ReplayCaller& caller) {
    const json::array* elements = GetArray(body, "actions");
    const std::vector<QueuedAction> actions = elements ? ReplayableActions(*elements) : std::vector<QueuedAction>{};

    std::optional<json::object> snapshot;
    // The snapshot has to be taken before the first replay, and without a readable one nothing is
    // replayed. An import with no replayable action skips this and answers ok with a count of 0.
    if (!actions.empty()) {
        const auto before = FetchLocalState(manager);
        auto parsed = before ? ParseJsonObject(*before) : std::nullopt;
        if (!parsed) return JsonErrorAnswer(kNoStateForImport, 500);
        snapshot = std::move(*parsed);
    }

    std::set<std::string> written;
    for (size_t i = 0; i < actions.size(); ++i) {
        const ReplayOutcome outcome = ReplayAction(manager, actions[i], caller);
        // Noted before the outcome is checked, so the sections of the failing action itself are
        // restored too.
        for (std::string& section : SectionsWrittenBy(actions[i])) written.insert(std::move(section));
        // Covers a silent player, an error status from it and a refusal by the gate, which
        // ReplayAction reports as a status. The snapshot is set here, as the loop body runs only
        // when there are actions.
        if (!outcome.exchanged || outcome.status >= 400) {
            RestoreSections(manager, *snapshot, written);
            return ImportFailed(i + 1, actions[i]);
        }
    }
    // Every action was accepted by this point, so the size of the list is the number applied.
    json::object answer{{"ok", true}, {"appliedCount", static_cast<int64_t>(actions.size())}};
    AddState(answer, FetchLocalState(manager));
    return JsonAnswer(JsonText(answer));
}
