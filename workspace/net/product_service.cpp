/*
 * Builds the product service's addresses and the members that identify this installation, and
 * posts JSON to the service. The suite addresses carry the app slug, encoded, in their path; the
 * ticket and error report addresses do not.
 */
#include "workspace/net/product_service.h"

#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/net/curl_http.h"

boost::json::object ProductIdentityMembers(const TOrvaneManager& manager) {
    return boost::json::object{{"app_slug", manager.AppSlug},
                               {"app_name", manager.AppName},
                               {"app_version", kAppVersion},
                               {"os", kOsLabel},
                               {"machine_id", manager.MachineId}};
}

std::string SupportTicketUrl() { return TOrvaneManager::ApiBaseUrl() + "/api/suite/support-ticket"; }

std::string ErrorReportUrl() { return TOrvaneManager::ApiBaseUrl() + "/api/suite/error-report"; }

std::string UpdateManifestUrl(const TOrvaneManager& manager) {
    // The system label and version are appended unencoded, so both must already be fit for a
    // query.
    return TOrvaneManager::ApiBaseUrl() + "/api/suite/" + UrlEncode(manager.AppSlug) +
           "/update-manifest?os=" + kOsLabel + "&current=" + kAppVersion;
}

std::string SuiteUrl(const TOrvaneManager& manager, const std::string& path) {
    // `path` is appended as given, so it must bring its own leading "/" and encoding.
    return TOrvaneManager::ApiBaseUrl() + "/api/suite/" + UrlEncode(manager.AppSlug) + path;
}

std::string BuiltInSuiteUrl(const TOrvaneManager& manager, const std::string& path) {
    // Same shape as SuiteUrl, but on the built-in base instead of ApiBaseUrl.
    return BuiltInServiceBase(OutsideService::ProductApi) + "/api/suite/" + UrlEncode(manager.AppSlug) + path;
}

JsonReply PostProductJson(const TOrvaneManager& manager, const std::string& url, const boost::json::object& body) {
    // The updates folder holds the body's temporary file during the call. `ok` ignores the HTTP
    // status: a 500 with text still counts.
    return JsonRequest("POST", url, JsonText(body), manager.UpdatesFolder());
}
