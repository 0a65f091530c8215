/*
 * Assembles the JSON of the info and ping answers from the manager's fields, its stored documents
 * and the build's constants. BuildInfoAnswer holds the manager's lock from start to end, so no
 * other holder can change things between its parts, and helpers such as UpdateObject rely on that.
 * BuildPingAnswer takes no lock, so it does not wait for a long info answer.
 */
#include "workspace/info/info_endpoint.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/messaging/integration_settings.h"

namespace {

namespace json = boost::json;

std::string LanPhoneUrl(const TOrvaneManager& manager) {
    return "http://" + manager.LanAddress + ":" + std::to_string(manager.Port.load()) + "/";
}

json::object AboutObject() {
    const PublisherInfo& publisher = Publisher();
    return json::object{{"company", publisher.company},
                        {"website", publisher.website},
                        {"email", publisher.email},
                        {"whatsapp", publisher.whatsapp},
                        {"whatsappUrl", publisher.whatsappUrl}};
}

// Caller holds the manager's lock.
json::object UpdateObject(const TOrvaneManager& manager) {
    // readyToRestart asks for the script as well as the status: "ready_to_restart" with an empty
    // PendingApplyScript gives false.
    return json::object{
        {"status", manager.UpdateStatus},
        {"currentVersion", kAppVersion},
        {"latestVersion", manager.LatestVersion},
        {"releaseNotes", manager.ReleaseNotes},
        {"readyToRestart", manager.UpdateStatus == "ready_to_restart" && !manager.PendingApplyScript.empty()},
        {"problem", manager.UpdateProblem},
    };
}

json::value Document(TOrvaneManager& manager, const char* name, DocumentKind kind) {
    return manager.LoadDocument(manager.DataPath(name), kind);
}

}  // namespace

std::string BuildInfoAnswer(TOrvaneManager& manager) {
    std::lock_guard guard(manager.Lock);
    json::object info{
        {"ok", true},
        {"appSlug", manager.AppSlug},
        {"appName", manager.AppName},
        {"version", kAppVersion},
        {"platform", TOrvaneManager::OsLabel()},
        {"machineId", manager.MachineId},
        {"lanPhoneURL", LanPhoneUrl(manager)},
        {"productPageURL", TOrvaneManager::ApiBaseUrl() + "/apps/" + manager.AppSlug},
    };
    // The larger members are moved in, not copied through an initializer list.
    info.emplace("about", AboutObject());
    info.emplace("update", UpdateObject(manager));
    // IntegrationsView gives masks and configured flags in place of the stored keys;
    // LoadIntegrations here would put the keys themselves in the answer.
    info.emplace("integrations", IntegrationsView(manager));
    info.emplace("businessProfile", Document(manager, kBusinessDocument, DocumentKind::Object));
    info.emplace("notifications", Document(manager, kNotificationsDocument, DocumentKind::Array));
    // HardwareJson is the text HardwareScan last stored. When it does not parse to an object, the
    // member is left out, so readers of the answer must allow for its absence.
    if (auto hardware = ParseJson(manager.HardwareJson); hardware && hardware->is_object())
        info.emplace("hardware", std::move(*hardware));
    info.emplace("smsLogs", Document(manager, kSmsLogDocument, DocumentKind::Array));
    info.emplace("tickets", Document(manager, kTicketsDocument, DocumentKind::Array));
    return JsonText(info);
}

// Shares LanPhoneUrl with the info answer, so both build the phone address the same way.
std::string BuildPingAnswer(const TOrvaneManager& manager) {
    return JsonText(json::object{
        {"ok", true},
        {"appSlug", manager.AppSlug},
        {"appName", manager.AppName},
        {"version", kAppVersion},
        {"machineId", manager.MachineId},
        {"port", manager.Port.load()},
        {"lanPhoneURL", LanPhoneUrl(manager)},
    });
}
