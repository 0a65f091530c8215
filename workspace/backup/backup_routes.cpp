/*
 * Connects the backup paths to the functions that do the work. Each handler picks its arguments
 * out of the RouteInput, from the JSON body or, for a download, from the query, and returns the
 * service's answer unchanged. The table at the end pairs every handler with its method, path and
 * required right; nothing is kept between requests.
 */
#include "workspace/backup/backup_routes.h"

#include "common/url_codec.h"
#include "lib/json/json_reader.h"
#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_restore.h"
#include "workspace/backup/backup_run.h"
#include "workspace/backup/backup_status.h"
#include "workspace/backup/cloud_backup.h"
#include "workspace/core/workspace_answers.h"

namespace {

// Inside this namespace the plain name Status means this handler, not the result type used by the
// other backup files.
WorkspaceAnswer Status(const RouteInput& input) { return JsonAnswer(BackupStatus(input.manager)); }

WorkspaceAnswer SaveConfig(const RouteInput& input) { return SaveBackupSettings(input.manager, input.body, UnixNow()); }

WorkspaceAnswer PickFolder(const RouteInput& input) { return JsonAnswer(PickBackupFolder(input.body)); }

// Blank text fields are passed on as they are, because RunBackup replaces them with the saved
// settings. A missing flag counts as false.
WorkspaceAnswer RunNow(const RouteInput& input) {
    BackupRunRequest request;
    request.password = GetString(input.body, "passphrase");
    request.localFolder = GetString(input.body, "localFolder");
    request.networkFolder = GetString(input.body, "networkFolder");
    request.cloudEmail = GetString(input.body, "cloudEmail");
    request.includeData = GetBool(input.body, "downloadBase64", false);
    request.forceCloud = GetBool(input.body, "uploadToCloud", false);
    return RunBackup(input.manager, request);
}

WorkspaceAnswer Download(const RouteInput& input) {
    // Decoding comes after the parameter is cut out of the query, so "a%26b" arrives as "a&b"
    // instead of ending at the "&".
    return DownloadBackup(input.manager, PercentDecode(RawQueryParam(input.request.query, "file")),
                          PercentDecode(RawQueryParam(input.request.query, "source")));
}

WorkspaceAnswer Restore(const RouteInput& input) { return RestoreBackup(input.manager, input.body); }
WorkspaceAnswer CloudStatus(const RouteInput& input) { return CloudBackupStatus(input.manager, input.body); }
WorkspaceAnswer CloudRestore(const RouteInput& input) { return RestoreCloudBackup(input.manager, input.body); }
WorkspaceAnswer CloudDelete(const RouteInput& input) { return DeleteCloudBackup(input.manager, input.body); }

// Restore alone asks for BodyKind::WholeFile, as its body can carry a complete uploaded container.
constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/backup/status", RouteRight::SignIn, Status, false},
    {"POST", "/api/orvane/backup/config", RouteRight::ManageSettings, SaveConfig, true},
    {"POST", "/api/orvane/backup/pick-folder", RouteRight::CreateOrEdit, PickFolder, true},
    {"POST", "/api/orvane/backup/run-now", RouteRight::ManageSettings, RunNow, true},
    {"GET", "/api/orvane/backup/download", RouteRight::Export, Download, false},
    {"POST", "/api/orvane/backup/restore", RouteRight::ManageSettings, Restore, true, web::BodyKind::WholeFile},
    {"POST", "/api/orvane/backup/cloud/status", RouteRight::SignIn, CloudStatus, true},
    {"POST", "/api/orvane/backup/cloud/restore", RouteRight::ManageSettings, CloudRestore, true},
    {"POST", "/api/orvane/backup/cloud/delete", RouteRight::Delete, CloudDelete, true},
};

}  // namespace

// kRoutes lasts as long as the program, so a table that merely refers to it stays valid.
RouteTable BackupRoutes() { return kRoutes; }
