/*
 * Loads, changes and saves the settings that drive backups. LoadBackupConfig and SaveBackupConfig
 * translate the password between its protected form on disk and the plain form in memory.
 * SaveBackupSettings loads the document, merges the request into it, checks the result, sets the
 * time of the next run and saves, then answers with the backup status. It holds the manager's Lock
 * throughout while the two functions it calls take it again, so that lock must be recursive.
 */
#include "workspace/backup/backup_config.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "workspace/backup/backup_status.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"
#include "platform/protected_secret.h"

#include <algorithm>
#include <chrono>

namespace {

namespace json = boost::json;

constexpr int64_t kFewestKept = 3;
constexpr int64_t kMostKept = 365;

// Unknown or blank text becomes "daily"; " Weekly " becomes "weekly". The names must match those
// in BackupIntervalSeconds, or a new interval would be stored yet run once a day.
std::string NormalInterval(std::string_view text) {
    const std::string interval = ToLowerAscii(TrimView(text));
    for (const char* known : {"hourly", "6hours", "daily", "weekly"})
        if (interval == known) return interval;
    return "daily";
}

}  // namespace

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string DefaultBackupFolder(const TOrvaneManager& manager) { return manager.BaseDir + kBackupsFolder; }

std::string ConfiguredLocalFolder(const TOrvaneManager& manager, const json::object& config) {
    const std::string folder = GetTrimmedString(config, "localFolder");
    return folder.empty() ? DefaultBackupFolder(manager) : folder;
}

json::object LoadBackupConfig(TOrvaneManager& manager) {
    std::lock_guard guard(manager.Lock);
    json::value document = manager.LoadDocument(manager.DataPath(kBackupConfigDocument), DocumentKind::Object);
    json::object config = std::move(document.as_object());
    if (const auto stored = StringMember(config, "passphrase")) {
        // A value this account cannot unprotect counts as no password.
        config["passphrase"] = UnprotectSecret(*stored).value_or(std::string());
    }
    return config;
}

Status SaveBackupConfig(TOrvaneManager& manager, const json::object& config) {
    // Works on a copy, so the caller's object keeps the plain password.
    json::object stored = config;
    if (const auto plain = StringMember(config, "passphrase")) {
        const auto protectedForm = ProtectSecret(*plain);
        // Returns before anything is written: the plain password does not reach the disk and the
        // existing file stays as it was.
        if (!protectedForm) return Status::Failure("Could not protect the backup password for this account.");
        stored["passphrase"] = *protectedForm;
    }
    std::lock_guard guard(manager.Lock);
    return manager.SaveDocument(manager.DataPath(kBackupConfigDocument), stored);
}

int64_t BackupIntervalSeconds(std::string_view interval) {
    const std::string name = ToLowerAscii(TrimView(interval));
    if (name == "hourly") return 3600;
    if (name == "6hours") return 21600;
    if (name == "weekly") return 604800;
    return 86400;
}

WorkspaceAnswer SaveBackupSettings(TOrvaneManager& manager, const json::object& body, int64_t now) {
    // Held from load to save, so two requests at once cannot overwrite each other's changes.
    std::lock_guard guard(manager.Lock);
    json::object config = LoadBackupConfig(manager);
    if (body.contains("enabled")) config["enabled"] = GetBool(body, "enabled", false);
    if (body.contains("interval")) config["interval"] = NormalInterval(GetString(body, "interval"));
    if (body.contains("localFolder")) {
        const std::string folder = GetTrimmedString(body, "localFolder");
        config["localFolder"] = folder.empty() ? DefaultBackupFolder(manager) : folder;
    }
    if (body.contains("networkFolder")) config["networkFolder"] = GetTrimmedString(body, "networkFolder");
    if (body.contains("remoteCloudEnabled")) config["remoteCloudEnabled"] = GetBool(body, "remoteCloudEnabled", false);
    if (body.contains("cloudEmail")) config["cloudEmail"] = ToLowerAscii(GetTrimmedString(body, "cloudEmail"));
    // A blank password leaves the stored one in place, so a form can be sent without repeating it.
    if (const std::string password = GetTrimmedString(body, "passphrase"); !password.empty())
        config["passphrase"] = password;
    // Brought into the range 3 to 365: 0 is stored as 3 and 1,000 as 365.
    if (body.contains("keepCount"))
        config["keepCount"] = std::clamp<int64_t>(GetInt(body, "keepCount", kDefaultKeepCount), kFewestKept, kMostKept);

    // Checks the merged settings, so a password saved earlier is enough to turn the schedule on.
    // Nothing has been saved yet, so a refusal drops the other changes of the request too.
    const bool enabled = GetBool(config, "enabled", false);
    if (enabled && GetTrimmedString(config, "passphrase").size() < kShortestBackupPassword)
        return JsonErrorAnswer(kPasswordBeforeScheduleError, 422);
    // Each save restarts the wait: with "6hours" and now at 1,000,000 the next run is due at
    // 1,021,600. Zero stands for no schedule.
    config["nextBackupEpoch"] = enabled ? now + BackupIntervalSeconds(GetString(config, "interval", "daily")) : 0;
    if (Status saved = SaveBackupConfig(manager, config); !saved.ok) return JsonErrorAnswer(saved.message, 500);
    // Kept with the integration settings, not in the backup configuration, and touched only once
    // that has been saved. The outcome does not change the answer.
    if (body.contains("notificationsEnabled"))
        (void)SaveIntegrations(manager, json::object{{"notificationsEnabled", GetBool(body, "notificationsEnabled", true)}});
    return JsonAnswer(BackupStatus(manager));
}
