/*
 * Carries out one sync round with the room: PushCloudSync picks the room, posts the local state,
 * replays the actions that come back and pushes again when the local state has moved on. After
 * that it stores the room and the time of the sync. Reads and writes of the stored integration
 * settings here happen under manager.Lock, which is released before each network call and each
 * replay. The background entry runs the same round with blank arguments, so it works from the
 * stored room.
 */
#include "workspace/sync/cloud_sync.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"
#include "workspace/net/curl_http.h"
#include "workspace/net/product_service.h"
#include "workspace/sync/sync_replay.h"

#include <mutex>

namespace {

namespace json = boost::json;

// Compared with size(), so it counts bytes after trimming: "abc" is refused, "abcd" passes.
constexpr size_t kMinimumSecretLength = 4;
constexpr char kNeedRoom[] =
    "Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.";
constexpr char kNoLocalState[] = "Could not read local application state for cloud sync.";
constexpr char kUnreachable[] = "Could not connect to Orvane Cloud Sync. Please check your internet connection.";
constexpr char kUnusableReply[] = "Could not complete Cloud Sync right now. Please try again.";

struct Room {
    std::string code;
    std::string password;
};

// Code and password fall back to the stored ones separately, so a typed code can be paired with
// the stored password. The code is trimmed and upper-cased from either source (" ab12 " becomes
// "AB12"), while a typed password keeps its case. The result is a copy, so it can be used once the
// lock is released.
Room ChooseRoom(TOrvaneManager& manager, const std::string& code, const std::string& password) {
    std::lock_guard guard(manager.Lock);
    const json::object stored = LoadIntegrations(manager);
    return Room{ToUpperAscii(Trim(Trim(code).empty() ? GetString(stored, "syncRoomCode") : code)),
                Trim(password).empty() ? SavedSyncPasskey(stored) : Trim(password)};
}

// Only the first push may pass consumeQueue as true. The answer to the follow-up is not read, so
// actions handed out with it would never be replayed.
json::object PushBody(const TOrvaneManager& manager, const Room& room, bool consumeQueue, const std::string& state) {
    json::object body{{"room_code", room.code},
                      {"passkey", room.password},
                      {"machine_id", manager.MachineId},
                      {"consume_queue", consumeQueue}};
    // The first push sends a state that does not parse as its text; the follow-up leaves it out.
    if (auto parsed = ParseJson(state)) body.emplace("state", std::move(*parsed));
    else if (consumeQueue) body.emplace("state", state);
    return body;
}

// The service's HTTP status is not part of the JSON exchange, so the push goes
// through the plain request to see it.
OutboundReply Push(const TOrvaneManager& manager, const json::object& body) {
    OutboundRequest request;
    request.method = "POST";
    request.url = SuiteUrl(manager, "/cloud-sync/push");
    request.body = JsonText(body);
    request.contentType = "application/json";
    request.accept = "application/json";
    return HttpRequest(request, manager.UpdatesFolder());
}

// Loads the settings again instead of keeping those ChooseRoom read, so a change stored during the
// network calls survives. Only the members set below are replaced.
void RememberSuccess(TOrvaneManager& manager, const Room& room, bool passwordGiven) {
    std::lock_guard guard(manager.Lock);
    json::object stored = LoadIntegrations(manager);
    stored["syncRoomCode"] = room.code;
    // Without a typed password, room.password came from the store, and the stored member is left
    // as it is.
    if (passwordGiven) stored["syncPasskey"] = room.password;
    stored["lastCloudSyncAt"] = LocalNow();
    StoreIntegrations(manager, std::move(stored));
}

// `applied` counts the actions that got an answer, even an error status: three answered actions,
// one of them with 500, still give 3.
WorkspaceAnswer Completed(const Room& room, int applied) {
    json::object answer{{"ok", true},
                        {"roomCode", room.code},
                        {"appliedMobileActions", applied},
                        {"syncedAt", LocalNow("hh:nn:ss")},
                        {"message", "Cloud Sync completed (" + std::to_string(applied) + " mobile action(s) merged)."}};
    return JsonAnswer(JsonText(answer));
}

}  // namespace

WorkspaceAnswer PushCloudSync(TOrvaneManager& manager, const std::string& roomCode, const std::string& roomPassword) {
    const Room room = ChooseRoom(manager, roomCode, roomPassword);
    if (room.code.size() < kMinimumSecretLength || room.password.size() < kMinimumSecretLength)
        return JsonErrorAnswer(kNeedRoom, 422);

    const auto pushedState = FetchLocalState(manager);
    if (!pushedState) return JsonErrorAnswer(kNoLocalState, 500);
    const OutboundReply reply = Push(manager, PushBody(manager, room, true, *pushedState));
    // Status 0 counts as no connection. Other statuses are judged further down, after the body has
    // been read.
    if (!reply.ok || reply.status == 0) return JsonErrorAnswer(kUnreachable, 502);

    // An exception from parsing, replaying or storing ends as a 502. Actions replayed before it
    // stay applied.
    try {
        const auto parsed = ParseJson(reply.body);
        if (!parsed || !parsed->is_object()) return JsonErrorAnswer(kUnusableReply, 502);
        const json::object& answer = parsed->as_object();
        // The service's own refusal is handed on with its body. A status of 403 stays 403, while a
        // 200 whose "ok" is not true becomes 422.
        if (!GetBool(answer, "ok", false)) return JsonAnswer(JsonText(answer), reply.status >= 400 ? reply.status : 422);

        int applied = 0;
        if (const json::array* queued = GetArray(answer, "queued_actions"); queued && !queued->empty())
            applied = ApplySyncActions(manager, *queued);
        // The room gets the state as it is now whenever it differs from what
        // went out: the actions just merged, or an edit made here while the
        // push was under way.
        if (const auto current = FetchLocalState(manager); current && (applied > 0 || *current != *pushedState))
            Push(manager, PushBody(manager, room, false, *current));

        // Reached only after the service accepted the push, so a mistyped code or password does
        // not replace the stored one. The result of the follow-up push has no influence here.
        RememberSuccess(manager, room, !Trim(roomPassword).empty());
        return Completed(room, applied);
    } catch (...) {
        return JsonErrorAnswer(kUnusableReply, 502);
    }
}

bool CloudSyncConfigured(TOrvaneManager& manager) {
    constexpr size_t kShortestSyncSecret = 4;
    // This lock ends with the function, before PushCloudSync takes the same lock in ChooseRoom.
    std::lock_guard guard(manager.Lock);
    const auto settings = manager.LoadDocument(manager.DataPath(kIntegrationsDocument), DocumentKind::Object);
    const auto& object = settings.as_object();
    return GetBool(object, "cloudSyncEnabled", false) &&
           GetTrimmedString(object, "syncRoomCode").size() >= kShortestSyncSecret &&
           GetTrimmedString(object, "syncPasskey").size() >= kShortestSyncSecret;
}

void PushCloudSyncInBackground(TOrvaneManager& manager) {
    if (CloudSyncConfigured(manager)) PushCloudSync(manager, {}, {});
}
