/*
 * Carries one self-update pass from the manifest to a staged program file. RunUpdateStep frames
 * the pass: it sets "checking" and turns a false result or an exception into a closing status.
 * CheckForUpdate fetches the manifest and hands its text to HandleManifest, which takes every
 * later decision. Progress is passed on through the manager's update fields, written under
 * manager.Lock, while the download and the hashing run outside those locked blocks. The order must
 * hold: the digest is tested before the file gets its staged name, and the ready status comes only
 * after the script exists.
 */
#include "workspace/net/update_check.h"

#include "common/text.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/net/apply_script.h"
#include "workspace/net/curl_http.h"
#include "workspace/net/product_service.h"
#include "workspace/notifications/notifications.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <mutex>

namespace {

namespace json = boost::json;

constexpr char kUnreadableManifest[] = "The update service sent an answer that could not be read.";
constexpr char kOtherPlatform[] = "The update on offer is not built for this computer, so it was not downloaded.";
constexpr char kNoDownloadAddress[] = "A newer version is announced but has no download yet.";
constexpr char kDownloadFailed[] = "The update download did not complete. It will be tried again.";
constexpr char kNoDigest[] = "The update has no published checksum, so it was not installed.";
constexpr char kDigestMismatch[] = "The downloaded update did not match its published checksum and was discarded.";
constexpr char kThroughPackageManager[] =
    "This copy was installed from a package, so the new version comes through the system's package manager.";
constexpr char kNotStaged[] = "The update could not be prepared in the updates folder.";

// The first three numbers of a version text.
std::array<long, 3> VersionNumbers(std::string_view text) {
    std::string_view rest = TrimView(text);
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
    std::array<long, 3> numbers{};
    for (long& number : numbers) {
        // A space separates parts just as a point does.
        const size_t end = rest.find_first_of(". ");
        const std::string_view part = rest.substr(0, end);
        long value = 0;
        const auto parsed = std::from_chars(part.data(), part.data() + part.size(), value);
        // The whole part must be a number. In "v2.4.1-beta" the last part "1-beta" stops parsing
        // at the "-", so it counts 0 and the result is {2, 4, 0}, equal to "2.4". An empty part or
        // one too large for a long also gives 0.
        number = parsed.ec == std::errc() && parsed.ptr == part.data() + part.size() ? value : 0;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return numbers;
}

// Status and problem change under one lock, so a reader holding it sees a pair that belongs
// together. Leaving `problem` out clears the sentence of an earlier step.
void SetStatus(TOrvaneManager& manager, const char* status, const char* problem = "") {
    std::lock_guard guard(manager.Lock);
    manager.UpdateStatus = status;
    manager.UpdateProblem = problem;
}

// Nothing but the verified file ever sits at the staged name, with its run bit
// (for this account only, as everything in the updates folder).
bool StageVerifiedFile(const std::string& downloaded, const std::string& staged) {
    // The run bit is set first, so the file is complete in every respect when rename puts it at
    // the staged name in one step, replacing an earlier one. If chmod fails, the rename is not
    // tried.
    return ::chmod(downloaded.c_str(), 0700) == 0 && ::rename(downloaded.c_str(), staged.c_str()) == 0;
}

// Every step after the manifest has arrived.
void HandleManifest(TOrvaneManager& manager, const std::string& answer) {
    const auto parsed = ParseJson(answer);
    if (!parsed) return SetStatus(manager, "up_to_date", kUnreadableManifest);
    if (!parsed->is_object()) {
        std::lock_guard guard(manager.Lock);
        manager.UpdateProblem = kUnreadableManifest;
        return;  // stays "checking" until the next check
    }
    const json::object& manifest = parsed->as_object();
    // The request names this platform, so a manifest that names none is meant for
    // it; one that names another would bring a program that does not run here.
    const std::string platform = GetTrimmedString(manifest, "os");
    if (!platform.empty() && platform != kOsLabel) return SetStatus(manager, "up_to_date", kOtherPlatform);

    // A manifest without a version falls back to the running one, which compares as equal below
    // and ends as "up_to_date".
    const std::string latest = GetTrimmedString(manifest, "latest_version", kAppVersion);
    {
        // Stored before the comparison, so version and notes are filled in even when there is
        // nothing newer to fetch.
        std::lock_guard guard(manager.Lock);
        manager.LatestVersion = latest;
        manager.ReleaseNotes = GetString(manifest, "release_notes");
    }
    if (CompareVersions(latest, kAppVersion) <= 0) return SetStatus(manager, "up_to_date");
    // The engine replaces only a program of its own folder; a package's files belong to the package manager.
    if (manager.ProgramInstalled) return SetStatus(manager, "installed_by_package", kThroughPackageManager);

    const std::string address = GetTrimmedString(manifest, "binary_update_url");
    const std::string expected = ToLowerAscii(GetTrimmedString(manifest, "binary_sha256"));
    if (address.empty()) {
        std::lock_guard guard(manager.Lock);
        manager.UpdateProblem = kNoDownloadAddress;
        return;  // stays "checking"
    }
    SetStatus(manager, "downloading");

    const std::string staged = StagedUpdatePath(manager);
    // The download goes beside the staged file under its own name: a broken transfer leaves the
    // staged name untouched, and the later rename stays within one folder.
    const std::string downloaded = staged + ".download";
    if (!DownloadFile(address, downloaded)) {
        ::unlink(downloaded.c_str());
        return SetStatus(manager, "up_to_date", kDownloadFailed);
    }
    // A missing digest is refused just like a wrong one; the file is hashed only when there is
    // something to compare it with.
    if (expected.empty() || !HexDigestEquals(FileSha256Hex(downloaded), expected)) {
        ::unlink(downloaded.c_str());
        return SetStatus(manager, "up_to_date", expected.empty() ? kNoDigest : kDigestMismatch);
    }
    if (!StageVerifiedFile(downloaded, staged)) {
        ::unlink(downloaded.c_str());
        return SetStatus(manager, "up_to_date", kNotStaged);
    }
    // The script is written once the staged file is in place. An empty result means there is no
    // script to run, so the update is not announced as ready.
    const std::string script = WriteApplyScript(manager, staged);
    if (script.empty()) return SetStatus(manager, "up_to_date", kNotStaged);
    {
        // Script and ready status are set under one lock because RunUpdateStep tests the two
        // together to decide whether an update is waiting.
        std::lock_guard guard(manager.Lock);
        manager.PendingApplyScript = script;
        manager.UpdateStatus = "ready_to_restart";
        manager.UpdateProblem.clear();
    }
    // Called after the locked block has ended, since Notify takes the lock itself and may wait on
    // the desktop display. Without `force`, the user's setting decides whether it is shown; it is
    // logged either way.
    Notify(manager, manager.AppName + " Update Ready (v" + latest + ")",
           "Verified update downloaded in background. Restart anytime to apply.", false, "update");
}

}  // namespace

// Compares number by number, not as text: for "1.10.0" and "1.9.9" the first parts tie, then 10 >
// 9 gives 1, where a text comparison would put "1.9.9" ahead.
int CompareVersions(std::string_view a, std::string_view b) {
    const auto left = VersionNumbers(a);
    const auto right = VersionNumbers(b);
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
    return 0;
}

std::string StagedUpdatePath(const TOrvaneManager& manager) {
    // The name is joined straight on, so the folder text has to end with its separator.
    return manager.UpdatesFolder() + manager.AppSlug + "_update_" + kOsLabel + ".bin";
}

bool CheckForUpdate(TOrvaneManager& manager) {
    const JsonReply reply = JsonRequest("GET", UpdateManifestUrl(manager), {}, manager.UpdatesFolder());
    if (!reply.ok) return false;
    // Whichever step throws, the status is moved off "checking" or "downloading", so it does not
    // stay at a step that is no longer running.
    try {
        HandleManifest(manager, reply.body);
    } catch (...) {
        SetStatus(manager, "up_to_date", kUnreadableManifest);
    }
    // True also for a manifest that was refused or unreadable: RunUpdateStep reads false as a
    // failed fetch and would report "offline".
    return true;
}

void RunUpdateStep(TOrvaneManager& manager, const std::function<bool(TOrvaneManager&)>& check) {
    {
        std::lock_guard guard(manager.Lock);
        // A staged update that waits for its restart ends the step here, so neither its status nor
        // its file is disturbed by another check.
        const bool staged = manager.UpdateStatus == "ready_to_restart" && !manager.PendingApplyScript.empty();
        if (staged) return;
        manager.UpdateStatus = "checking";
        manager.UpdateProblem.clear();
    }
    try {
        // The check runs after the lock above is released, because it takes the lock itself and
        // can spend long on the network.
        if (check(manager)) return;
        std::lock_guard guard(manager.Lock);
        // Only an untouched "checking" becomes "offline"; a status that the check set before
        // returning false is kept.
        if (manager.UpdateStatus != "checking") return;
        manager.UpdateStatus = "offline";
        manager.UpdateProblem = "The update service could not be reached. Check the internet connection.";
    } catch (...) {
        std::lock_guard guard(manager.Lock);
        manager.UpdateStatus = "up_to_date";
        manager.UpdateProblem = "The update check failed. It will be tried again.";
    }
}

void CheckForUpdateInBackground(TOrvaneManager& manager) { RunUpdateStep(manager, CheckForUpdate); }
