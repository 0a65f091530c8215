/*
 * Serves one stored backup as Base64 and puts the record files of a backup back into the data
 * folder. RestoreBackup settles the password and the input, then hands RestoreContainerFrom a feed
 * that pushes the container through a ContainerOpener into an ArchiveStager, which fills a
 * StagedArchive. Once both have finished well, RestoreArchive checks the header and entries, and
 * only then does WriteEntries change the data folder, under the manager's lock. Steps that return
 * an optional answer use an empty one for "go on"; a filled one goes straight back to the caller.
 */
#include "workspace/backup/backup_restore.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "workspace/backup/backup_archive.h"
#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_container.h"
#include "workspace/backup/backup_status.h"
#include "workspace/backup/database_snapshot.h"
#include "workspace/backup/file_base64_answer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/notifications/notifications.h"

#include <variant>
#include <vector>

namespace {

namespace json = boost::json;

// 1 MiB for each read. The container takes pieces of any size, so this sets memory use, not the
// result.
constexpr size_t kFeedPieceBytes = 1u << 20;

// The part after the last "/" or "\".
std::string FileNamePart(std::string_view path) {
    // Both separators count, whatever system the name comes from: "a/b\c.db" gives "c.db". A path
    // that ends in a separator gives "", which the callers treat as no name.
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Folder(const std::string& folder) {
    // An empty folder stays empty; adding "/" would turn a relative name into one at the root.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The list names the second folder "Your Drive / Shared Folder"; older
// interfaces said "network".
bool IsNetworkSource(const std::string& source) {
    // An older value such as "Network Drive" matches by the word alone, while the current label
    // must match in full, apart from case.
    const std::string lower = ToLowerAscii(source);
    return lower.find("network") != std::string::npos || lower == ToLowerAscii(kNetworkLocation);
}

std::string ErrorWith(std::string_view before, const std::string& value, std::string_view after) {
    return std::string(before) + value + std::string(after);
}

// The entry's name as written to the data folder; "" for entries to skip.
std::string EntryFileName(const StagedEntry& entry) {
    // A ".." anywhere drops the entry, even in "a..b.json". Otherwise the folder part is cut, so
    // "x/y/records.db" lands directly in the data folder. The check pass and the write pass both
    // take their names from here and so agree on what has no usable name.
    if (entry.name.find("..") != std::string::npos) return {};
    return FileNamePart(Trim(entry.name));
}

const std::string& EmptySha256() {
    static const std::string kEmpty = Sha256Hex("");
    return kEmpty;
}

// Every entry must have decoded and match its checksum.
std::optional<WorkspaceAnswer> CheckEntries(const StagedArchive& archive) {
    // Runs over the whole archive before the first write, so a bad last entry cannot leave the
    // earlier ones already restored.
    for (const StagedEntry& entry : archive.entries) {
        if (!entry.isObject) continue;
        const std::string name = EntryFileName(entry);
        if (name.empty()) continue;
        if (!entry.decoded)
            return JsonErrorAnswer(ErrorWith("This backup file appears damaged (", name, ")."), 422);
        // Checksums are compared as lower-case hex. An entry that carries none is accepted on its
        // decoding alone.
        const std::string expected = ToLowerAscii(Trim(entry.sha256));
        // An entry without a staged file has no content, so it is held against the hash of zero
        // bytes.
        const std::string& actual = entry.stagedPath.empty() ? EmptySha256() : entry.actualSha256;
        if (!expected.empty() && expected != actual)
            return JsonErrorAnswer(ErrorWith("Backup file appears damaged or incomplete (", name, ")."), 422);
    }
    return std::nullopt;
}

// Either the kind or the extension is enough: kind "SQLite" with the name "records.bin" counts as
// a database. The caller must pass the name already in lower case.
bool IsDatabaseEntry(const StagedEntry& entry, const std::string& lowerName) {
    return ToLowerAscii(Trim(entry.kind)) == "sqlite" || lowerName.ends_with(".sqlite3") || lowerName.ends_with(".db");
}

std::string StagedContent(const StagedEntry& entry) {
    if (entry.stagedPath.empty()) return {};
    return ReadFileBytes(entry.stagedPath).value_or(std::string());
}

// Call it only with manager.Lock held and from within RestoreRecords, as WriteEntries does.
std::variant<size_t, WorkspaceAnswer> WriteEntriesLocked(TOrvaneManager& manager, const StagedArchive& archive);

// The write pass, under the lock: the count of restored files, or the answer
// of a database that could not be restored. Open screens are told afterwards.
std::variant<size_t, WorkspaceAnswer> WriteEntries(TOrvaneManager& manager, const StagedArchive& archive) {
    std::lock_guard guard(manager.Lock);
    std::variant<size_t, WorkspaceAnswer> written;
    // The callback's result leaves through `written`, captured by reference. Until it is assigned,
    // the variant holds its first alternative, a count of 0.
    manager.RestoreRecords([&] { written = WriteEntriesLocked(manager, archive); });
    return written;
}

std::variant<size_t, WorkspaceAnswer> WriteEntriesLocked(TOrvaneManager& manager, const StagedArchive& archive) {
    const std::string dataFolder = manager.BaseDir + kDataFolder + "/";
    (void)EnsurePrivateFolder(dataFolder);
    size_t restored = 0;
    for (const StagedEntry& entry : archive.entries) {
        if (!entry.isObject) continue;
        const std::string name = EntryFileName(entry);
        const std::string lower = ToLowerAscii(name);
        // The backup settings document is passed over here, although CheckEntries has checked it
        // like the others.
        if (name.empty() || lower == kBackupConfigDocument) continue;
        const std::string target = dataFolder + name;
        if (IsDatabaseEntry(entry, lower)) {
            // A database entry without content is a failure, whereas a document may be empty. The
            // first failed database ends the pass, and later entries are not tried.
            const Status status = entry.stagedPath.empty()
                                      ? Status::Failure(kCopyIncompleteReason)
                                      : RestoreDatabaseFromCopy(target, entry.stagedPath);
            if (!status.ok)
                return JsonErrorAnswer("Could not restore your records (" + name + "): " + status.message, 500);
            ++restored;
        } else if (lower.ends_with(".json")) {
            // A document that cannot be written does not stop the pass; it is only missing from
            // the count. Entries that are neither a database nor ".json" are ignored.
            if (WriteFileAtomically(target, StagedContent(entry)).ok) ++restored;
        }
    }
    return restored;
}

// The container's bytes: decoded from the upload, or a stored file opened.
struct ContainerInput {
    // Members are destroyed in reverse order, so the source made from these bytes goes before they
    // do.
    std::string uploaded;
    FileSource file;
    std::unique_ptr<StringSource> memory;
    // Null until OpenInput succeeds. For a stored file it points at `file` in this same object, so
    // a filled ContainerInput must not be moved.
    ByteSource* source = nullptr;
};

std::optional<WorkspaceAnswer> OpenInput(const json::object& body, ContainerInput& input) {
    // An upload wins over "filePath"; a missing or blank one falls through to the path below.
    const std::string_view uploaded = TrimView(StringMember(body, "dataBase64").value_or(std::string_view()));
    if (!uploaded.empty()) {
        auto decoded = Base64Decode(uploaded);
        if (!decoded) return JsonErrorAnswer("Uploaded backup file could not be decoded.", 422);
        // The bytes move into `input` before the source is built, because `decoded` ends with this
        // block.
        input.uploaded = std::move(*decoded);
        input.memory = std::make_unique<StringSource>(input.uploaded);
        input.source = input.memory.get();
        return std::nullopt;
    }
    const std::string path = GetTrimmedString(body, "filePath");
    if (path.empty())
        return JsonErrorAnswer("Select a saved backup from the list or choose a backup file to restore.", 422);
    if (!FileExists(path) || !input.file.Open(path))
        return JsonErrorAnswer("Selected backup archive file could not be read from folder.", 404);
    input.source = &input.file;
    return std::nullopt;
}

std::optional<WorkspaceAnswer> CheckArchive(TOrvaneManager& manager, const StagedArchive& archive) {
    if (archive.magic != kArchiveMagic) return JsonErrorAnswer("Unsupported backup archive version.", 422);
    const std::string slug = ToLowerAscii(Trim(archive.appSlug));
    // An archive that names no application is accepted. Only the archive's side is lower-cased, so
    // AppSlug itself has to be lower case to match.
    if (!slug.empty() && slug != manager.AppSlug)
        return JsonErrorAnswer("This backup belongs to '" + slug + "' and cannot be restored into '" +
                                   manager.AppSlug + "'.",
                               422);
    if (!archive.hasFiles) return JsonErrorAnswer("Backup archive contains no restorable files.", 422);
    return CheckEntries(archive);
}

// Hands everything `source` holds to the container.
std::optional<WorkspaceAnswer> FeedSource(ByteSource& source, ByteSink& container) {
    std::vector<char> piece(kFeedPieceBytes);
    for (;;) {
        const auto count = source.Read(piece.data(), piece.size());
        // No count means the read failed, while a count of 0 is the normal end of the input.
        if (!count) return JsonErrorAnswer(kDamagedReason, 403);
        if (*count == 0) return std::nullopt;
        (void)container.Write(std::string_view(piece.data(), *count));
    }
}

WorkspaceAnswer RestoreArchive(TOrvaneManager& manager, const StagedArchive& archive) {
    if (auto refused = CheckArchive(manager, archive)) return *refused;
    auto written = WriteEntries(manager, archive);
    // On a failure no notification is sent, since the count of restored files is known only when
    // the whole pass succeeds.
    if (auto* failure = std::get_if<WorkspaceAnswer>(&written)) return *failure;
    const size_t restored = std::get<size_t>(written);
    const std::string createdAt = archive.createdAt;
    Notify(manager, manager.AppName + " Backup Restored",
           "Restored " + std::to_string(restored) + " record file(s) from backup taken " +
               (createdAt.empty() ? "earlier" : createdAt) + ".",
           false, "restore");
    json::object reply{{"ok", true},
                       {"restoredFiles", static_cast<int64_t>(restored)},
                       {"backupCreatedAt", createdAt},
                       {"backupVersion", archive.version},
                       {"message", "Backup (" + (createdAt.empty() ? std::string("saved") : createdAt) +
                                       ") restored safely!"}};
    return JsonAnswer(JsonText(reply));
}

}  // namespace

WorkspaceAnswer DownloadBackup(TOrvaneManager& manager, const std::string& file, const std::string& source) {
    const std::string name = FileNamePart(Trim(file));
    // The ".." test looks at the whole request, so "../x" is refused even though its last part
    // alone would pass.
    if (name.empty() || file.find("..") != std::string::npos || !ToLowerAscii(name).ends_with(kBackupExtension))
        return JsonErrorAnswer("Invalid backup filename.", 422);
    std::string local;
    std::string network;
    {
        // The lock covers only the reading of the settings; the file itself is looked up and
        // opened without it.
        std::lock_guard guard(manager.Lock);
        const json::object config = LoadBackupConfig(manager);
        local = ConfiguredLocalFolder(manager, config);
        network = GetTrimmedString(config, "networkFolder");
    }
    // A request for the network source goes only to that folder when one is set. Any other request
    // prefers the local file and turns to the network folder when the local one is missing.
    std::string path = Folder(local) + name;
    if (IsNetworkSource(source) && !network.empty())
        path = Folder(network) + name;
    else if (!FileExists(path) && !network.empty())
        path = Folder(network) + name;
    auto opened = OpenAnswerFile(path);
    if (!opened) return JsonErrorAnswer("Backup archive file not found on disk.", 404);
    // This object is built by hand, so the name goes through JsonQuote to keep quotes and
    // backslashes from breaking it.
    const std::string head = "{\"ok\":true,\"fileName\":" + JsonQuote(name) +
                             ",\"sizeBytes\":" + std::to_string(opened->size) + "}";
    return JsonAnswerWithBase64Of(head, "dataBase64", std::move(*opened));
}

WorkspaceAnswer RestoreBackup(TOrvaneManager& manager, const json::object& body) {
    std::string password = GetTrimmedString(body, "passphrase");
    // A password that is too short is replaced by the saved one rather than refused: with a
    // minimum of 4, "abc" has the same effect as leaving the field blank. The second test below
    // then judges whichever was taken.
    if (password.size() < kShortestBackupPassword) {
        std::lock_guard guard(manager.Lock);
        password = GetTrimmedString(LoadBackupConfig(manager), "passphrase");
    }
    if (password.size() < kShortestBackupPassword)
        return JsonErrorAnswer("Enter your backup password to unlock and restore this backup.", 422);

    ContainerInput input;
    if (auto refused = OpenInput(body, input)) return *refused;
    // The lambda refers to `input` in this frame, which works because the feed is called before
    // RestoreContainerFrom returns.
    return RestoreContainerFrom(manager, password, [&input](ByteSink& container) {
        auto refused = FeedSource(*input.source, container);
        // The upload has been read by now, so its memory is given up before the restore goes on.
        // clear() alone would keep the capacity.
        input.uploaded.clear();
        input.uploaded.shrink_to_fit();
        return refused;
    });
}

WorkspaceAnswer RestoreContainerFrom(TOrvaneManager& manager, const std::string& password, const ContainerFeed& feed) {
    (void)EnsurePrivateFolder(manager.UpdatesFolder());
    // Declared outside the block because it must outlive the stager that fills it and still be
    // there for RestoreArchive.
    StagedArchive archive;
    {
        ArchiveStager stager(manager.UpdatesFolder(), archive);
        // The opener holds a pointer to the stager, so it is declared second and destroyed first.
        ContainerOpener opener(password, &stager);
        if (auto refused = feed(opener)) return *refused;
        // Until the MAC matches, the staged files are only deleted.
        if (Status opened = opener.Finish(); !opened.ok) return JsonErrorAnswer(opened.message, 403);
        // Reached only when the MAC has matched, so a failure here means a genuine container whose
        // content is not an archive: 422, not the 403 of a wrong password. The order matters too,
        // as the stager is finished only if it took all it was given, and isObject is read after
        // that.
        if (!opener.Delivered().ok || !stager.Finish() || !archive.isObject)
            return JsonErrorAnswer(kNotABackupReason, 422);
    }
    return RestoreArchive(manager, archive);
}

