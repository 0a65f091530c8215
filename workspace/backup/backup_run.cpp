/*
 * Makes a backup file, proves it can be read back, copies it to the other places and records the
 * outcome. RunBackup merges the request with the saved settings, then writes, verifies and prunes
 * locally before it tries the network folder and the cloud. Only a local failure makes the run
 * fail; trouble elsewhere turns the result into a warning. The code here holds manager.Lock just
 * while it reads or saves settings, so each such step loads them afresh. CheckBackupSchedule moves
 * the due time forward and then starts the same RunBackup.
 */
#include "workspace/backup/backup_run.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "workspace/backup/backup_archive.h"
#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_container.h"
#include "workspace/backup/backup_status.h"
#include "workspace/backup/byte_stream.h"
#include "workspace/backup/cloud_backup.h"
#include "workspace/backup/database_snapshot.h"
#include "workspace/backup/file_base64_answer.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/notifications/notifications.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// 786432 bytes, a multiple of 3, so a full piece becomes exactly 1048576 Base64 characters with
// nothing left over. Base64Writer carries leftovers, so other sizes would work as well.
constexpr size_t kReadPieceBytes = 3u << 18;

// Lets a Base64Writer write into an atomic file. It holds only a reference: the writer must
// outlive it, and committing stays with the owner.
class AtomicFileSink : public ByteSink {
public:
    explicit AtomicFileSink(AtomicFileWriter& writer) : writer_(writer) {}
    Status Write(std::string_view bytes) override { return writer_.Write(bytes); }

private:
    AtomicFileWriter& writer_;
};

// A name the start-up sweep of leftover temporary files removes after a crash.
std::string CipherTemporaryPath(const std::string& folder) {
    // One generator per thread, seeded once, needs no lock. The process id and 32 random bits keep
    // the names of simultaneous runs apart.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return folder + "backup_cipher." + std::to_string(::getpid()) + "-" +
           std::to_string(generator() & 0xffffffffu) + ".tmp";
}

std::string Folder(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

Status EnsureBackupFolder(const std::string& folder) {
    std::error_code error;
    // The overload with an error code does not throw; a folder that cannot be examined counts as
    // absent and goes on to EnsureFolder.
    if (fs::is_directory(folder, error)) return Status::Success();
    if (!EnsureFolder(folder).ok) return Status::Failure("Could not create directory: " + folder);
    return Status::Success();
}

struct Settled {
    std::string password, localFolder, networkFolder, cloudEmail;
    bool cloudOn = false;
    int64_t keepCount = kDefaultKeepCount;
};

Settled SettleInputs(TOrvaneManager& manager, const BackupRunRequest& request) {
    std::lock_guard guard(manager.Lock);
    const json::object config = LoadBackupConfig(manager);
    // A blank value counts as not given, so "  " takes the saved setting. Either way the result is
    // trimmed.
    const auto pick = [&](const std::string& given, const char* key) {
        return Trim(TrimView(given).empty() ? GetString(config, key) : given);
    };
    Settled settled;
    settled.password = pick(request.password, "passphrase");
    settled.localFolder = pick(request.localFolder, "localFolder");
    // The local folder always gets a value, because the local file is the source of the other
    // copies. An empty network folder simply means no network copy.
    if (settled.localFolder.empty()) settled.localFolder = DefaultBackupFolder(manager);
    settled.networkFolder = pick(request.networkFolder, "networkFolder");
    settled.cloudEmail = ToLowerAscii(pick(request.cloudEmail, "cloudEmail"));
    // The request can switch the cloud on for one run but cannot switch it off when the settings
    // have it on.
    settled.cloudOn = request.forceCloud || GetBool(config, "remoteCloudEnabled", false);
    settled.keepCount = GetInt(config, "keepCount", kDefaultKeepCount);
    return settled;
}

struct Outcome {
    std::string status, message;
    bool networkSaved = false;
    std::string networkPath;
    bool cloudSaved = false;
    std::string cloudError;
};

std::string OkPrefix(bool network, bool cloud) {
    // The case of both places must come first, or one of the single tests below would catch it.
    // The text ends in an open bracket, which the caller closes after the file name.
    if (network && cloud) return "Backup saved safely to Device, Your Drive & Remote Cloud (";
    if (cloud) return "Backup saved safely to Device & Remote Cloud (";
    if (network) return "Backup saved safely to Device & Your Drive folder (";
    return "Backup saved safely on this device (";
}

// Stores what the caller gave, the outcome and the next due time.
void RecordRun(TOrvaneManager& manager, const BackupRunRequest& request, const Settled& settled,
               const Outcome& outcome, const std::string& localPath) {
    std::lock_guard guard(manager.Lock);
    // Loaded again rather than carried over from SettleInputs, since the settings may have been
    // saved by others during a long run and an old copy would undo that.
    json::object config = LoadBackupConfig(manager);
    // Only values the caller really gave are stored. A default folder used for this run, for
    // example, does not become a fixed setting.
    if (!TrimView(request.password).empty()) config["passphrase"] = settled.password;
    if (!TrimView(request.localFolder).empty()) config["localFolder"] = settled.localFolder;
    if (!TrimView(request.networkFolder).empty()) config["networkFolder"] = settled.networkFolder;
    if (!TrimView(request.cloudEmail).empty()) config["cloudEmail"] = settled.cloudEmail;
    const std::string now = LocalNow();
    // A failed or skipped upload leaves the time of the last good one in place.
    if (outcome.cloudSaved) config["lastCloudBackupAt"] = now;
    config["lastBackupAt"] = now;
    config["lastBackupStatus"] = outcome.status;
    config["lastBackupMessage"] = outcome.message;
    config["lastBackupFile"] = localPath;
    // The interval counts from the end of the run, so a manual backup also pushes the next
    // scheduled one back.
    if (GetBool(config, "enabled", false))
        config["nextBackupEpoch"] = UnixNow() + BackupIntervalSeconds(GetString(config, "interval", "daily"));
    (void)SaveBackupConfig(manager, config);
}

WorkspaceAnswer LocalWriteFailed(TOrvaneManager& manager, const std::string& folder, const std::string& error) {
    {
        std::lock_guard guard(manager.Lock);
        json::object config = LoadBackupConfig(manager);
        // "lastBackupFile" is not touched here, so it does not point at the file that failed.
        config["lastBackupAt"] = LocalNow();
        config["lastBackupStatus"] = "error";
        config["lastBackupMessage"] = "Local folder write failed: " + error;
        (void)SaveBackupConfig(manager, config);
    }
    Notify(manager, manager.AppName + " Backup Failed", "Could not save backup to " + folder + ": " + error, false,
           "error");
    return JsonErrorAnswer("Could not save backup to " + folder + " (" + error + ").", 500);
}

}  // namespace

Status WriteBackupFile(const ArchiveOrigin& origin, const std::string& password, const std::string& path,
                       size_t& packedFiles) {
    // The target folder comes first, so one that cannot be created ends the run before any data is
    // packed.
    if (Status folder = EnsureBackupFolder(fs::path(path).parent_path().string()); !folder.ok) return folder;
    (void)EnsureFolder(origin.temporaryFolder);
    // First pass: the archive, encrypted as it is made, into a temporary file;
    // the MAC is known at its end.
    TemporaryFileSink cipher;
    if (Status created = cipher.Create(CipherTemporaryPath(origin.temporaryFolder)); !created.ok) return created;
    // The sealer keeps a reference to `cipher`, so it is declared after it and destroyed before
    // it.
    ContainerSealer sealer(password, cipher);
    if (Status written = WriteBackupArchive(origin, sealer, packedFiles); !written.ok) return written;
    std::string head;
    if (Status sealed = sealer.Finish(head); !sealed.ok) return sealed;
    // Closed before the same file is opened for reading below; a failure counts, since the second
    // pass needs every byte.
    if (Status closed = cipher.Close(); !closed.ok) return closed;

    // Second pass: the container text, head then Base64 of the ciphertext.
    AtomicFileWriter writer;
    if (Status opened = writer.Open(path); !opened.ok) return opened;
    AtomicFileSink sink(writer);
    // The head already ends with "|", so the Base64 text follows it directly.
    if (Status written = sink.Write(head); !written.ok) return written;
    Base64Writer base64(sink);
    FileSource source;
    if (!source.Open(cipher.Path())) return Status::Failure("Could not read " + cipher.Path());
    std::string piece(kReadPieceBytes, '\0');
    for (;;) {
        const auto count = source.Read(piece.data(), piece.size());
        if (!count) return Status::Failure("Could not read " + cipher.Path());
        if (*count == 0) break;
        if (Status written = base64.Write(std::string_view(piece.data(), *count)); !written.ok) return written;
    }
    // Base64 works in groups of 3 bytes: of 4 bytes, the last one waits until here to be written
    // with its padding. This must come before Commit, or the text would lack its end.
    if (Status finished = base64.Finish(); !finished.ok) return finished;
    return writer.Commit();
}

Status VerifyBackupFile(const std::string& path, const std::string& password) {
    FileSource source;
    if (!source.Open(path)) return Status::Failure("the written backup could not be read back");
    // Without a sink the text is only authenticated with the same password. This shows that the
    // container is whole, not that each entry in it can be restored.
    if (Status opened = OpenContainerStream(source, password, nullptr); !opened.ok)
        return Status::Failure("the written backup could not be read back (" + opened.message + ")");
    return Status::Success();
}

void PruneBackups(const std::string& folder, const std::string& slug, int64_t keep) {
    const std::string trimmed = Trim(folder);
    std::error_code error;
    // A keep count of 0 or 1 switches pruning off instead of deleting nearly everything.
    if (keep < 2 || trimmed.empty() || !fs::is_directory(trimmed, error)) return;
    // The underscore keeps applications apart: the prefix "shop_" does not match "shop2_...".
    const std::string prefix = ToLowerAscii(slug) + "_";
    std::vector<fs::path> own;
    for (fs::directory_iterator entry(trimmed, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code kindError;
        const std::string lower = ToLowerAscii(entry->path().filename().string());
        if (entry->is_regular_file(kindError) && StartsWith(lower, prefix) && lower.ends_with(kBackupExtension))
            own.push_back(entry->path());
    }
    // RunBackup puts a time stamp after the shared prefix, so name order stands in for age. The
    // stamp pattern must therefore sort by time when compared as text.
    std::sort(own.begin(), own.end(), [](const fs::path& a, const fs::path& b) {
        return ToLowerAscii(a.filename().string()) < ToLowerAscii(b.filename().string());
    });
    // With 5 files and keep 3, the differences 5 and 4 exceed 3, so files 0 and 1 go and the loop
    // stops at 3. As keep is at least 2, the subtraction cannot wrap below zero.
    for (size_t index = 0; own.size() - index > static_cast<size_t>(keep); ++index) fs::remove(own[index], error);
}

WorkspaceAnswer RunBackup(TOrvaneManager& manager, const BackupRunRequest& request) {
    const Settled settled = SettleInputs(manager, request);
    if (settled.password.size() < kShortestBackupPassword)
        return JsonErrorAnswer("Enter a backup password of at least 4 characters.", 422);

    // The slug and underscore at the front and the extension at the end are what PruneBackups
    // looks for; change them together.
    const std::string fileName = manager.AppSlug + "_" + LocalNow(kFileStampPattern) + kBackupExtension;
    const std::string localPath = Folder(settled.localFolder) + fileName;
    size_t packedFiles = 0;
    Status written = WriteBackupFile(ArchiveOriginOf(manager), settled.password, localPath, packedFiles);
    if (written.ok) {
        written = VerifyBackupFile(localPath, settled.password);
        // A file that cannot be read back is removed, so it is neither offered for restore nor
        // counted as a kept backup.
        if (!written.ok) fs::remove(localPath);
    }
    if (!written.ok) return LocalWriteFailed(manager, settled.localFolder, written.message);
    // Older backups are pruned only once the new one has been verified, so a failed run deletes
    // none of them.
    PruneBackups(settled.localFolder, manager.AppSlug, settled.keepCount);

    Outcome outcome;
    std::string networkError;
    if (!settled.networkFolder.empty()) {
        const std::string networkPath = Folder(settled.networkFolder) + fileName;
        // The finished file is copied rather than sealed again, and the copy is then verified on
        // its own, as it may go to a different disk or a share.
        Status copied = CopyFileAtomically(localPath, networkPath);
        if (copied.ok) copied = VerifyBackupFile(networkPath, settled.password);
        if (copied.ok) {
            outcome.networkSaved = true;
            outcome.networkPath = networkPath;
            PruneBackups(settled.networkFolder, manager.AppSlug, settled.keepCount);
        } else {
            networkError = copied.message;
        }
    }
    if (settled.cloudOn) {
        // The upload is tried whatever became of the network copy, because it reads the local
        // file.
        const Status uploaded = UploadBackupToCloud(manager, fileName, settled.cloudEmail, settled.password, localPath);
        outcome.cloudSaved = uploaded.ok;
        outcome.cloudError = uploaded.message;
    }

    // Having no network folder configured is a normal state, not a warning.
    if (settled.networkFolder.empty() || outcome.networkSaved) {
        outcome.status = "ok";
        outcome.message = OkPrefix(outcome.networkSaved, outcome.cloudSaved) + fileName + ").";
    } else {
        outcome.status = "warning";
        outcome.message = "Saved on this device (" + fileName +
                          "), but your Drive / shared folder was unreachable: " + networkError;
    }
    if (settled.cloudOn && !outcome.cloudSaved && !outcome.cloudError.empty()) {
        outcome.status = "warning";
        // Appended, so a network warning already in the message is kept beside the cloud's.
        outcome.message += " Remote Cloud note: " + outcome.cloudError;
    }
    RecordRun(manager, request, settled, outcome, localPath);
    Notify(manager, manager.AppName + (request.scheduled ? " Scheduled Backup Saved" : " Backup Saved"),
           outcome.message, false, "backup");

    std::error_code error;
    // If the size cannot be read, the reply gives 0 and the run still counts as saved.
    const auto size = fs::file_size(localPath, error);
    json::object reply{{"ok", true},
                       {"fileName", fileName},
                       {"localPath", localPath},
                       {"networkPath", outcome.networkPath},
                       {"networkSaved", outcome.networkSaved},
                       {"cloudSaved", outcome.cloudSaved},
                       {"cloudError", outcome.cloudError},
                       {"packedFiles", static_cast<int64_t>(packedFiles)},
                       {"sizeBytes", error ? 0 : static_cast<int64_t>(size)},
                       {"status", outcome.status},
                       {"message", outcome.message}};
    // When the file cannot be opened, the plain reply below is sent without the data.
    if (request.includeData)
        if (auto file = OpenAnswerFile(localPath)) return JsonAnswerWithBase64Of(JsonText(reply), "dataBase64", std::move(*file));
    return JsonAnswer(JsonText(reply));
}

void CheckBackupSchedule(TOrvaneManager& manager, int64_t now) {
    {
        std::lock_guard guard(manager.Lock);
        json::object config = LoadBackupConfig(manager);
        const int64_t next = GetInt(config, "nextBackupEpoch", 0);
        // A due time below 1 means none has been set, so the first check runs at once. Otherwise,
        // at 1000 a due time of 1000 runs and 1001 waits.
        const bool due = GetBool(config, "enabled", false) &&
                         GetTrimmedString(config, "passphrase").size() >= kShortestBackupPassword &&
                         (next < 1 || next <= now);
        if (!due) return;
        // Moved on before the run starts, so a run that fails waits a full interval instead of
        // being repeated at every check. If this cannot be saved, the run is skipped, as the next
        // check would find it due again.
        config["nextBackupEpoch"] = now + BackupIntervalSeconds(GetString(config, "interval", "daily"));
        if (!SaveBackupConfig(manager, config).ok) return;
    }
    // The text fields stay empty, so SettleInputs takes them from the settings. The block above
    // has released the lock, which RunBackup takes again for itself.
    BackupRunRequest request;
    request.scheduled = true;
    (void)RunBackup(manager, request);
}
