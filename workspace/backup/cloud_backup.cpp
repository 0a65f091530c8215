#include "workspace/backup/cloud_backup.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_restore.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/net/curl_http.h"

#include <cstdlib>

namespace {

namespace json = boost::json;

std::string CloudUrl(const TOrvaneManager& manager, const std::string& path) {
    return OutsideServiceBase(OutsideService::CloudBackup) + "/api/suite/" + UrlEncode(manager.AppSlug) +
           "/cloud-backup/" + path;
}

OutboundReply PostCloud(const TOrvaneManager& manager, const std::string& path, const json::object& body) {
    OutboundRequest request;
    request.method = "POST";
    request.url = CloudUrl(manager, path);
    request.body = JsonText(body);
    request.contentType = "application/json";
    request.accept = "application/json";
    return HttpRequest(request, manager.UpdatesFolder());
}

std::string DeviceName() {
    for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
        const char* value = std::getenv(name);
        if (value && !Trim(value).empty()) return Trim(value);
    }
    return "Linux PC";
}

struct Account {
    std::string email;
    std::string password;
};

// The body's values, each blank one replaced by the stored one.
Account AccountOf(TOrvaneManager& manager, const json::object& body) {
    Account account{ToLowerAscii(GetTrimmedString(body, "cloudEmail")), GetTrimmedString(body, "passphrase")};
    std::lock_guard guard(manager.Lock);
    if (account.email.empty() || account.password.empty()) {
        const json::object config = LoadBackupConfig(manager);
        if (account.email.empty()) account.email = ToLowerAscii(GetTrimmedString(config, "cloudEmail"));
        if (account.password.empty()) account.password = GetTrimmedString(config, "passphrase");
    }
    return account;
}

json::object AccountBody(TOrvaneManager& manager, const Account& account, bool proofAlways) {
    json::object body{{"email", account.email}, {"machine_id", manager.MachineId}};
    if (proofAlways || account.password.size() >= kShortestBackupPassword)
        body["vault_proof"] = CloudVaultProof(manager, account.email, account.password);
    return body;
}

WorkspaceAnswer Passed(const OutboundReply& reply) { return JsonAnswer(reply.body, reply.status); }

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string CloudVaultProof(const TOrvaneManager& manager, const std::string& email, const std::string& password) {
    std::string owner = ToLowerAscii(TrimView(email));
    if (owner.empty()) owner = manager.MachineId;
    return Sha256Hex(std::string(kCloudProofLabel) + manager.AppSlug + "|" + owner + "|" + Trim(password));
}

Status UploadBackupToCloud(TOrvaneManager& manager, const std::string& fileName, const std::string& email,
                           const std::string& password, const std::string& container) {
    const std::string account = ToLowerAscii(TrimView(email));
    json::object body{{"email", account},
                      {"machine_id", manager.MachineId},
                      {"vault_proof", CloudVaultProof(manager, account, password)},
                      {"filename", fileName},
                      {"device_name", DeviceName()},
                      {"app_version", kAppVersion},
                      {"backup_base64", Base64Encode(container)}};
    const OutboundReply reply = PostCloud(manager, "upload", body);
    if (!reply.ok) return Status::Failure(kCloudUnreachableUpload);
    const auto answer = ParseJsonObject(reply.body);
    if (answer && IsSuccess(reply.status) && GetBool(*answer, "ok", false)) return Status::Success();
    std::string error = answer ? GetTrimmedString(*answer, "error") : std::string();
    if (error.empty())
        error = "Remote Cloud upload did not complete (code " + std::to_string(reply.status) + ").";
    return Status::Failure(error);
}

WorkspaceAnswer CloudBackupStatus(TOrvaneManager& manager, const json::object& body) {
    const Account account = AccountOf(manager, body);
    const OutboundReply reply = PostCloud(manager, "status", AccountBody(manager, account, false));
    if (!reply.ok)
        return JsonErrorAnswer("Could not connect to Remote Cloud right now. Check your internet connection.", 503);
    return Passed(reply);
}

WorkspaceAnswer RestoreCloudBackup(TOrvaneManager& manager, const json::object& body) {
    const std::string backupId = GetTrimmedString(body, "backupId");
    if (backupId.empty()) return JsonErrorAnswer("Select a Remote Cloud backup to restore.", 422);
    const Account account = AccountOf(manager, body);
    if (account.password.size() < kShortestBackupPassword)
        return JsonErrorAnswer(
            "Enter your Backup Password (at least 4 characters) to unlock and restore this cloud backup.", 422);
    json::object request = AccountBody(manager, account, true);
    request["as_json"] = true;
    const OutboundReply reply = PostCloud(manager, "download/" + UrlEncode(backupId), request);
    if (!reply.ok)
        return JsonErrorAnswer("Could not download backup from Remote Cloud. Check your internet connection.", 503);
    if (!IsSuccess(reply.status)) return Passed(reply);
    const auto answer = ParseJsonObject(reply.body);
    if (!answer) return JsonErrorAnswer("Could not read Remote Cloud backup.", 502);
    const std::string container = GetTrimmedString(*answer, "backup_base64");
    if (container.empty()) return JsonErrorAnswer("Remote Cloud backup copy was empty.", 404);
    return RestoreBackup(manager, json::object{{"dataBase64", container}, {"passphrase", account.password}});
}

WorkspaceAnswer DeleteCloudBackup(TOrvaneManager& manager, const json::object& body) {
    const std::string backupId = GetTrimmedString(body, "backupId");
    if (backupId.empty()) return JsonErrorAnswer("Missing backup ID.", 422);
    const Account account = AccountOf(manager, body);
    const OutboundReply reply =
        PostCloud(manager, "delete/" + UrlEncode(backupId), AccountBody(manager, account, false));
    if (!reply.ok) return JsonErrorAnswer("Could not connect to Remote Cloud right now.", 503);
    return Passed(reply);
}
