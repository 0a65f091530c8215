/*
 * Collects what a backup screen shows and answers in JSON text. BackupStatus takes the manager's
 * lock, loads the backup configuration once and builds the reply from it: the settings, the
 * archives found in one or two folders, and the cloud-drive folders present on this computer.
 * Folder problems are not reported as errors here; a folder that cannot be opened simply
 * contributes no entries. PickBackupFolder stands apart: it uses neither the manager nor its lock,
 * and waits for a dialog run as a child process.
 */
#include "workspace/backup/backup_status.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/child_process.h"
#include "workspace/backup/backup_config.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/messaging/integration_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Two minutes for the user to choose, since the calling request waits for the dialog the whole
// time.
constexpr int kFolderDialogLimitMs = 120000;
constexpr char kFolderDialogTitle[] = "Choose Backup Folder (Google Drive, OneDrive, Dropbox, USB or PC Folder)";
// The same eight characters for every password, so the mask does not give away its length.
constexpr char kPasswordMask[] = "********";

// The size check keeps the root: "/mnt/usb//" becomes "/mnt/usb", but "/" stays "/" instead of
// turning into an empty path.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// getenv gives null for an unset variable, from which no string may be built. Unset and blank
// variables both come out empty, so callers need only one test.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? WithoutTrailingSlash(Trim(value)) : std::string();
}

// USERPROFILE when set, else HOME.
std::string UserProfile() {
    std::string profile = Environment("USERPROFILE");
    return profile.empty() ? Environment("HOME") : profile;
}

// Uses the overload with an error code, so a missing or unreadable path counts as no folder
// instead of throwing.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// Makes two spellings of a folder comparable: "/data/./backups/" and "/data/backups" both give
// "/data/backups". The work is on the text alone, so symbolic links are not resolved. If no
// absolute path can be formed, the given one is normalized as it is.
std::string ExpandedPath(const std::string& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    return WithoutTrailingSlash((error ? fs::path(folder) : absolute).lexically_normal().string());
}

// Expects the caller to hold the manager's lock. A password that is stored but too short gives
// passphraseConfigured false together with a visible mask, so the two members must not be taken
// for one another. The next run's time is blank while backups are disabled or no time has been
// set.
json::object StatusConfig(TOrvaneManager& manager, const json::object& config) {
    const std::string password = GetTrimmedString(config, "passphrase");
    const bool enabled = GetBool(config, "enabled", false);
    const int64_t next = GetInt(config, "nextBackupEpoch", 0);
    return json::object{
        {"enabled", enabled},
        {"interval", GetString(config, "interval", "daily")},
        {"localFolder", ConfiguredLocalFolder(manager, config)},
        {"networkFolder", GetTrimmedString(config, "networkFolder")},
        {"remoteCloudEnabled", GetBool(config, "remoteCloudEnabled", false)},
        {"cloudEmail", GetTrimmedString(config, "cloudEmail")},
        {"lastCloudBackupAt", GetString(config, "lastCloudBackupAt")},
        {"passphraseConfigured", password.size() >= kShortestBackupPassword},
        {"passphraseMask", password.empty() ? "" : kPasswordMask},
        {"keepCount", GetInt(config, "keepCount", kDefaultKeepCount)},
        {"lastBackupAt", GetString(config, "lastBackupAt")},
        {"lastBackupStatus", GetString(config, "lastBackupStatus", "never")},
        {"lastBackupMessage", GetString(config, "lastBackupMessage")},
        {"lastBackupFile", GetString(config, "lastBackupFile")},
        {"nextBackupAt", enabled && next > 0 ? FormatLocalTime(static_cast<std::time_t>(next), kDateTimePattern) : ""},
        {"notificationsEnabled", GetBool(LoadIntegrations(manager), "notificationsEnabled", true)},
    };
}

}  // namespace

// Adds to the array without clearing it, so that several folders can be gathered in one list; the
// location text tells their entries apart.
void ListBackups(const std::string& folder, const std::string& location, const std::string& slug,
                 json::array& out) {
    const std::string trimmed = Trim(folder);
    if (!IsFolder(trimmed)) return;
    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms of the constructor and of increment keep a folder that vanishes midway
    // from throwing. The loop then ends and the names gathered so far are still listed.
    for (fs::directory_iterator entry(trimmed, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code kindError;
        const std::string name = entry->path().filename().string();
        // Has an error code of its own, so one entry whose kind cannot be read is skipped without
        // ending the whole listing.
        if (entry->is_regular_file(kindError) && ToLowerAscii(name).ends_with(kBackupExtension)) names.push_back(name);
    }
    // The order comes from the names, not from the modification times, and ignores case. It is
    // text order: "a_10" sorts before "a_2", so names need parts of fixed width to come out by
    // age.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ToLowerAscii(a) < ToLowerAscii(b);
    });
    // The underscore is part of the test: with the slug "note", "note_1.orvbkp" matches and
    // "notes_1.orvbkp" does not.
    const std::string prefix = ToLowerAscii(slug) + "_";
    const std::string base = WithoutTrailingSlash(trimmed) + "/";
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const std::string path = base + *name;
        struct stat info {};
        // A file that disappears after the scan stays in the list, with a blank time and size 0.
        const bool known = ::stat(path.c_str(), &info) == 0;
        out.push_back(json::object{
            {"fileName", *name},
            {"fullPath", path},
            {"location", location},
            {"matchesApp", StartsWith(ToLowerAscii(*name), prefix)},
            {"modifiedAt", known ? FormatLocalTime(info.st_mtime, kDateTimePattern) : ""},
            {"sizeBytes", known ? static_cast<int64_t>(info.st_size) : 0},
        });
    }
}

// The order of the candidates matters, because the first one to name a folder gives it its label.
json::array DetectCloudDrives(const std::string& slug) {
    const std::string profile = UserProfile();
    struct Candidate {
        const char* name;
        std::string root;
    };
    std::vector<Candidate> candidates;
    const auto underProfile = [&](const char* name, const char* folder) {
        // With an empty profile the path would become "/Dropbox", a folder at the root of the disk
        // that belongs to no user.
        if (!profile.empty()) candidates.push_back({name, profile + "/" + folder});
    };
    underProfile("Google Drive", "Google Drive");
    underProfile("Google Drive", "My Drive");
    // An unset variable gives an empty root, which IsFolder turns down in the loop below.
    candidates.push_back({"OneDrive", Environment("OneDrive")});
    candidates.push_back({"OneDrive (Work)", Environment("OneDriveCommercial")});
    underProfile("OneDrive", "OneDrive");
    underProfile("Dropbox", "Dropbox");
    underProfile("iCloud Drive", "iCloudDrive");
    underProfile("Nextcloud", "Nextcloud");
    underProfile("pCloud Drive", "pCloudDrive");

    json::array drives;
    std::vector<std::string> seen;
    for (const Candidate& candidate : candidates) {
        const std::string root = WithoutTrailingSlash(Trim(candidate.root));
        if (!IsFolder(root)) continue;
        // When the OneDrive variable points to the OneDrive folder in the profile, both candidates
        // share this key and one entry is returned.
        const std::string key = ToLowerAscii(root);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        // Only the root is known to exist; the suggested path below it is not created here.
        drives.push_back(
            json::object{{"name", candidate.name}, {"path", root + "/Orvane Backups/" + slug}, {"root", root}});
    }
    return drives;
}

std::string BackupStatus(TOrvaneManager& manager) {
    // Held until the reply is built, so the settings and the folders listed belong to the same
    // configuration.
    std::lock_guard guard(manager.Lock);
    const json::object config = LoadBackupConfig(manager);
    const std::string local = ConfiguredLocalFolder(manager, config);
    const std::string network = GetTrimmedString(config, "networkFolder");
    json::array backups;
    ListBackups(local, kDeviceLocation, manager.AppSlug, backups);
    // Without this comparison, one folder entered in both settings would have its archives listed
    // twice.
    if (!network.empty() && ExpandedPath(network) != ExpandedPath(local))
        ListBackups(network, kNetworkLocation, manager.AppSlug, backups);
    json::object reply{{"ok", true},
                       {"config", StatusConfig(manager, config)},
                       {"backups", std::move(backups)},
                       {"detectedDrives", DetectCloudDrives(manager.AppSlug)}};
    return JsonText(reply);
}

std::string PickBackupFolder(const json::object& body) {
    const std::string initial = GetTrimmedString(body, "initialPath");
    if (FindOnPath("zenity").empty())
        return R"({"ok":false,"cancelled":true,"error":"The folder picker (zenity) is not installed on this computer. Type the folder path instead."})";
    std::vector<std::string> arguments = {"--file-selection", "--directory",
                                          std::string("--title=") + kFolderDialogTitle};
    // The slash at the end marks the path as a folder, so the dialog opens inside it. A starting
    // folder that does not exist is left out.
    if (IsFolder(initial)) arguments.push_back("--filename=" + WithoutTrailingSlash(initial) + "/");
    ChildOptions options;
    options.timeLimit = std::chrono::milliseconds(kFolderDialogLimitMs);
    // Standard output only: the toolkit's warnings on standard error are not a path.
    const ChildResult run = RunChild("zenity", arguments, options);
    const std::string path = Trim(run.output);
    // Closing the dialog makes zenity exit with a code other than 0, which is answered as a
    // cancellation and not as an error.
    if (run.exitCode != 0 || path.empty()) return R"({"ok":false,"cancelled":true})";
    return "{\"ok\":true,\"path\":" + JsonQuote(path) + "}";
}
