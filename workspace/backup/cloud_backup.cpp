/*
 * Exchanges sealed backup containers with the remote cloud service through JSON POST requests.
 * Each request names the account by e-mail and machine ID, and proves knowledge of the password by
 * a hash instead of sending it. Status and deletion keep their small answers in memory and pass
 * them on with the service's own status code. Upload and restore route the container through
 * private temporary files in the updates folder, so its size is not bound by memory. Those files
 * belong to sink objects that must live until the request or the restore has finished with them.
 */
#include "workspace/backup/cloud_backup.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_container.h"
#include "workspace/backup/backup_restore.h"
#include "workspace/backup/cloud_download.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/net/curl_http.h"

#include <cstdlib>
#include <filesystem>

namespace {

namespace json = boost::json;

// 786,432 bytes, a multiple of 3: a full piece becomes exactly 1,048,576 Base64 characters, with
// no bytes left over for the next.
constexpr size_t kUploadPieceBytes = 3u << 18;
// A whole backup as Base64 in JSON; larger answers are refused.
constexpr uint64_t kCloudDownloadMaxBytes = 2ull << 30;
// Refusals are passed on in memory up to the size of any other answer.
constexpr uint64_t kPassedAnswerMaxBytes = 16u << 20;

// The slug is encoded here but the path is added as it stands, so callers must encode any ID they
// put into it.
std::string CloudUrl(const TOrvaneManager& manager, const std::string& path) {
    return OutsideServiceBase(OutsideService::CloudBackup) + "/api/suite/" + UrlEncode(manager.AppSlug) +
           "/cloud-backup/" + path;
}

OutboundRequest CloudRequest(const TOrvaneManager& manager, const std::string& path) {
    OutboundRequest request;
    request.method = "POST";
    request.url = CloudUrl(manager, path);
    request.contentType = "application/json";
    request.accept = "application/json";
    return request;
}

// For requests whose answer fits in memory; the reply's body is then available as text.
OutboundReply PostCloud(const TOrvaneManager& manager, const std::string& path, const json::object& body) {
    OutboundRequest request = CloudRequest(manager, path);
    request.body = JsonText(body);
    return HttpRequest(request, manager.UpdatesFolder());
}

// A private temporary file in the updates folder, which the start-up sweep
// removes after a crash.
std::string CloudTemporaryPath(const TOrvaneManager& manager, const char* stem) {
    return TemporaryNameFor(manager.UpdatesFolder() + stem);
}

// The upload body, written to a file: the members, then "backup_base64" with
// the Base64 of the container file, read in pieces. Ends in CR LF as every
// body sent does.
Status WriteUploadBody(const TOrvaneManager& manager, const json::object& members, const std::string& containerPath,
                       TemporaryFileSink& body) {
    FileSource container;
    if (!container.Open(containerPath)) return Status::Failure("Could not read " + containerPath);
    if (Status created = body.Create(CloudTemporaryPath(manager, "cloud_upload")); !created.ok) return created;
    std::string head = JsonText(members);
    // Removes the closing brace so that one more member can follow: {"a":1} becomes
    // {"a":1,"backup_base64":" and is closed after the data. The comma requires that members is
    // not empty.
    head.pop_back();
    head += ",\"backup_base64\":\"";
    if (Status written = body.Write(head); !written.ok) return written;
    // Base64 characters need no escaping in JSON, so the encoder may write straight into the open
    // string.
    Base64Writer base64(body);
    std::string piece(kUploadPieceBytes, '\0');
    for (;;) {
        const auto count = container.Read(piece.data(), piece.size());
        // Leaving early is fine for the disk: the half-written body is deleted when the caller's
        // sink goes away.
        if (!count) return Status::Failure("Could not read " + containerPath);
        if (*count == 0) break;
        if (Status written = base64.Write(std::string_view(piece.data(), *count)); !written.ok) return written;
    }
    // Must come before the closing quote, because the last Base64 group can be completed only when
    // the end of the data is known.
    if (Status finished = base64.Finish(); !finished.ok) return finished;
    if (Status written = body.Write("\"}\r\n"); !written.ok) return written;
    // The request reads this file by its path, so the buffered bytes must have reached it first.
    return body.Close();
}

// HOSTNAME is often a shell variable that is not exported to programs, hence the fixed name as a
// last resort.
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
    // Covers only the reading of the configuration. It is released on return, so callers do their
    // network request without this lock.
    std::lock_guard guard(manager.Lock);
    if (account.email.empty() || account.password.empty()) {
        const json::object config = LoadBackupConfig(manager);
        if (account.email.empty()) account.email = ToLowerAscii(GetTrimmedString(config, "cloudEmail"));
        if (account.password.empty()) account.password = GetTrimmedString(config, "passphrase");
    }
    return account;
}

// Without proofAlways, a missing or too short password leaves vault_proof out, and the body holds
// just the e-mail and the machine ID. A restore asks for the proof in every case.
json::object AccountBody(TOrvaneManager& manager, const Account& account, bool proofAlways) {
    json::object body{{"email", account.email}, {"machine_id", manager.MachineId}};
    if (proofAlways || account.password.size() >= kShortestBackupPassword)
        body["vault_proof"] = CloudVaultProof(manager, account.email, account.password);
    return body;
}

// The service's status code goes along unchanged, so its refusals reach the user as refusals.
WorkspaceAnswer Passed(const OutboundReply& reply) { return JsonAnswer(reply.body, reply.status); }

// A refusal saved to a file, passed on as received (trimmed, as answers in memory are).
WorkspaceAnswer PassedFromFile(const std::string& path, int status) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The size is checked before reading, because this file may be as large as a whole download,
    // far beyond the 16 MiB passed on in memory.
    if (error || size > kPassedAnswerMaxBytes) return JsonErrorAnswer("Could not read Remote Cloud backup.", 502);
    return JsonAnswer(Trim(ReadWholeFile(path).value_or(std::string())), status);
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// The answer to a download answer that holds no container.
std::optional<WorkspaceAnswer> RefusalOf(const CloudDownload& received) {
    // The order of the tests matters. A failed write to the local disk also stops the parsing, so
    // it has to be recognized first or it would be blamed on the service's answer. An empty copy
    // is likewise told apart before the test for bad Base64.
    if (!received.written.ok) return JsonErrorAnswer(received.written.message, 500);
    if (!received.isObject) return JsonErrorAnswer("Could not read Remote Cloud backup.", 502);
    if (received.blank) return JsonErrorAnswer("Remote Cloud backup copy was empty.", 404);
    if (!received.decoded) return JsonErrorAnswer("Uploaded backup file could not be decoded.", 422);
    return std::nullopt;
}

}  // namespace

// Hashes label, slug, "|", owner, "|" and password. The e-mail is trimmed and put in lower case
// and the password trimmed, so stray spaces or capitals in the address give the same proof.
// Without an e-mail the machine ID takes its place, which ties the proof to this computer.
// Changing the format would make the proof differ from those sent with earlier uploads.
std::string CloudVaultProof(const TOrvaneManager& manager, const std::string& email, const std::string& password) {
    std::string owner = ToLowerAscii(TrimView(email));
    if (owner.empty()) owner = manager.MachineId;
    return Sha256Hex(std::string(kCloudProofLabel) + manager.AppSlug + "|" + owner + "|" + Trim(password));
}

Status UploadBackupToCloud(TOrvaneManager& manager, const std::string& fileName, const std::string& email,
                           const std::string& password, const std::string& containerPath) {
    const std::string account = ToLowerAscii(TrimView(email));
    const json::object members{{"email", account},
                               {"machine_id", manager.MachineId},
                               {"vault_proof", CloudVaultProof(manager, account, password)},
                               {"filename", fileName},
                               {"device_name", DeviceName()},
                               {"app_version", kAppVersion}};
    // Declared here because its destructor deletes the file, which HttpRequest still has to read.
    TemporaryFileSink body;
    if (Status written = WriteUploadBody(manager, members, containerPath, body); !written.ok)
        return Status::Failure(written.message);
    OutboundRequest request = CloudRequest(manager, "upload");
    request.bodyFile = body.Path();
    const OutboundReply reply = HttpRequest(request, manager.UpdatesFolder());
    // No answer came at all; an answer with an error status is handled further down.
    if (!reply.ok) return Status::Failure(kCloudUnreachableUpload);
    const auto answer = ParseJsonObject(reply.body);
    // A 2xx status alone is not enough. A web page returned with status 200, for instance, does
    // not parse as an object and is reported as "did not complete (code 200)".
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

// Works in two stages: the service's answer is first saved to a file, then the container inside it
// is decoded into the sink supplied by RestoreContainerFrom.
WorkspaceAnswer RestoreCloudBackup(TOrvaneManager& manager, const json::object& body) {
    const std::string backupId = GetTrimmedString(body, "backupId");
    if (backupId.empty()) return JsonErrorAnswer("Select a Remote Cloud backup to restore.", 422);
    const Account account = AccountOf(manager, body);
    // Checked before the download, so that a password that cannot be valid does not cost a long
    // transfer.
    if (account.password.size() < kShortestBackupPassword)
        return JsonErrorAnswer(
            "Enter your Backup Password (at least 4 characters) to unlock and restore this cloud backup.", 422);
    json::object download = AccountBody(manager, account, true);
    download["as_json"] = true;
    // The answer holds the whole container: it goes to a private file, from
    // which the container is decoded, authenticated and decrypted in one pass.
    (void)EnsurePrivateFolder(manager.UpdatesFolder());
    // Creating the file first gives it its private mode. It is closed at once because the HTTP
    // request fills it by path, while the object stays in charge of deleting it on every return
    // below.
    TemporaryFileSink answerFile;
    if (Status created = answerFile.Create(CloudTemporaryPath(manager, "cloud_download")); !created.ok)
        return JsonErrorAnswer(created.message, 500);
    (void)answerFile.Close();
    OutboundRequest request = CloudRequest(manager, "download/" + UrlEncode(backupId));
    request.body = JsonText(download);
    request.replyFile = answerFile.Path();
    // Base64 turns 3 bytes into 4 characters, so an answer of 2 GiB holds a container of at most
    // about 1.5 GiB.
    request.replyFileMaxBytes = kCloudDownloadMaxBytes;
    const OutboundReply reply = HttpRequest(request, manager.UpdatesFolder());
    if (!reply.ok)
        return JsonErrorAnswer("Could not download backup from Remote Cloud. Check your internet connection.", 503);
    // The reply was directed to a file, so the text of a refusal is found there as well.
    if (!IsSuccess(reply.status)) return PassedFromFile(answerFile.Path(), reply.status);

    // The callback fills the container sink and returns nothing when a container was decoded, or
    // else the answer to give. It uses answerFile by reference, so the file object has to outlive
    // this call.
    return RestoreContainerFrom(manager, account.password, [&answerFile](ByteSink& container) {
        const CloudDownload received = ReadCloudDownload(answerFile.Path(), container);
        std::error_code error;
        // The sink's destructor will try to delete the file once more and ignores that it is gone.
        std::filesystem::remove(answerFile.Path(), error);  // room on the disk for the restore
        return RefusalOf(received);
    });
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
