/*
 * Records a notification in a capped log and, when allowed, shows it on the desktop through
 * "notify-send". Direct calls to Notify and requests through NotifyEndpoint take the same path:
 * trim, read the setting, log, then show. Logging comes before the decision to show, so a
 * switched-off setting or an absent program does not keep an entry out of the log.
 */
#include "workspace/notifications/notifications.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "platform/child_process.h"
#include "platform/hidden_process.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"

namespace {

namespace json = boost::json;

constexpr char kDefaultEndpointBody[] = "Desktop & mobile notification channel active.";

bool NotificationsEnabled(TOrvaneManager& manager) {
    // The lock covers only the reading of the settings and is free again before the display
    // program runs. A missing setting counts as on.
    std::lock_guard guard(manager.Lock);
    return GetBool(LoadIntegrations(manager), "notificationsEnabled", true);
}

// The desktop's notification service. Title and body are separate arguments
// after "--", so no text of theirs is read as an option or by a shell.
bool ShowOnDesktop(const std::string& appName, const std::string& title, const std::string& body) {
    const std::string program = FindOnPath("notify-send");
    // A desktop without the program is an ordinary "not shown", not an error.
    if (program.empty()) return false;
    return RunHidden(program, {"--app-name=" + appName, "--", title, body}, kNotificationDisplayLimitMs).ok;
}

}  // namespace

bool Notify(TOrvaneManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind) {
    std::string shownTitle = Trim(title);
    const std::string shownBody = Trim(body);
    if (shownTitle.empty()) shownTitle = manager.AppName;
    if (shownBody.empty()) return false;
    const bool enabled = NotificationsEnabled(manager);
    manager.PrependLogEntry(
        manager.DataPath(kNotificationsDocument),
        json::object{{"createdAt", LocalNow()}, {"title", shownTitle}, {"body", shownBody}, {"kind", kind}},
        kNotificationLogCap);
    // `force` overrides the user's setting for the display only; the entry above is logged in both
    // cases.
    if (!force && !enabled) return false;
    return ShowOnDesktop(manager.AppName, shownTitle, shownBody);
}

std::string NotifyEndpoint(TOrvaneManager& manager, const json::object& request) {
    const std::string title = GetTrimmedString(request, "title", manager.AppName);
    const std::string body = GetTrimmedString(request, "body", kDefaultEndpointBody);
    const std::string kind = GetTrimmedString(request, "kind", "info");
    const bool force = GetBool(request, "force", false);
    const bool delivered = Notify(manager, title, body, force, kind);
    // "ok" is true whether or not the desktop showed anything; a client has to read "osDelivered"
    // for that.
    return std::string(R"({"ok":true,"osDelivered":)") + (delivered ? "true" : "false") +
           R"(,"message":"Notification logged)" +
           (delivered ? " and dispatched to OS notification center" : " in app alert center") + R"(."})";
}
