#include "media/offline_store.h"

#include "common/reply.h"
#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "media/cached_track_tags.h"
#include "media/curl_tool.h"
#include "media/media_names.h"
#include "media/upload_body.h"
#include "platform/child_process.h"
#include "platform/file_io.h"

#include <boost/json/array.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace media {

namespace {

constexpr int kMaxNameAttempts = 1000;
constexpr std::string_view kNotAudio =
    "That file is not audio the player can use (MP3, AAC, M4A, WAV, Ogg, Opus, FLAC or WebM), so it was not imported.";
constexpr uint64_t kDownloadMaxBytes = 209715200;
constexpr uint64_t kDownloadMinBytes = 512;
constexpr std::chrono::seconds kDownloadMaxTime{240};
// curl ends itself at its --max-time; this only guards against a curl that hangs.
constexpr std::chrono::seconds kDownloadHangAllowance{10};

bool IsHiddenOrPartial(std::string_view name) {
    return name.empty() || name[0] == '.' || (name.size() >= 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".tmp"));
}

// The names a new file may take so that it never replaces another: the name itself, then `_2`, `_3`, ...
std::function<std::string(int)> NumberedNames(const std::string& name) {
    return [name](int attempt) { return NumberedMediaFileName(name, attempt); };
}

// Every download writes its own temporary file, so two downloads of the same
// name never write into each other; the name ends in ".tmp" so it is never listed.
std::string TemporaryDownloadPath(const std::string& finalPath) {
    static std::atomic<uint64_t> counter{0};
    return finalPath + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

// curl creates its file with the usual permissions; a stored file is this account's only.
bool MakePrivateAndSync(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fchmod(descriptor, 0600) == 0 && ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

time_t ModifiedSeconds(const FileStamp& stamp) {
    constexpr int64_t kNanoseconds = 1'000'000'000;
    const int64_t seconds = stamp.modifiedNanoseconds / kNanoseconds;
    return static_cast<time_t>(stamp.modifiedNanoseconds % kNanoseconds < 0 ? seconds - 1 : seconds);
}

// A file's entry; what its tags say follows when they say it.
boost::json::object FileEntry(const FoundFile& file, const TrackTags& tags) {
    boost::json::object entry;
    entry["fileName"] = file.name;
    entry["sizeBytes"] = file.stamp.size;
    entry["modifiedAt"] = FormatLocalTime(ModifiedSeconds(file.stamp), kDateTimePattern);
    entry["localUrl"] = std::string(kMediaFilePrefix) + file.name;
    if (!tags.title.empty()) entry["title"] = tags.title;
    if (!tags.artist.empty()) entry["artist"] = tags.artist;
    if (tags.durationSeconds > 0) entry["durationSeconds"] = tags.durationSeconds;
    return entry;
}

// The answer's members after `ok` (and a download's `id`): where the file now is.
boost::json::object WithStoredFile(boost::json::object answer, const std::string& name, uint64_t size) {
    answer["fileName"] = name;
    answer["sizeBytes"] = size;
    answer["localUrl"] = std::string(kMediaFilePrefix) + name;
    return answer;
}

// Runs curl to `temporary` for the address and each redirect the policy
// allows; the result of the last run, or one that did not start (with no
// start error when an address was refused or a redirect could not be followed).
ChildResult DownloadHops(const std::string& curlProgram, const std::string& address, const std::string& temporary,
                         const OutboundPolicy& policy) {
    const CurlFileDownload download{{"-sS"}, {"-A", std::string(kMediaUserAgent)}, kDownloadMaxTime,
                                    kDownloadHangAllowance, kDownloadMaxBytes};
    CurlFileResult result = DownloadToFile(curlProgram, address, policy, download, temporary);
    if (result.end != FollowEnd::Done) return ChildResult{};
    return std::move(result.last);
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

std::vector<FoundFile> StoredFiles(const std::string& mediaDir) {
    std::vector<FoundFile> files;
    if (std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(mediaDir.c_str())); listing) {
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            std::string path = mediaDir + std::string(name);
            struct stat info {};
            if (IsHiddenOrPartial(name) || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
            files.push_back({std::move(path), std::string(name), {}, {}, {}, StampOf(info)});
        }
    }
    return files;
}

std::string FilesAnswer(const std::vector<FoundFile>& files, const std::vector<ResolvedFile>& resolved) {
    boost::json::array entries;
    entries.reserve(files.size());
    uint64_t totalBytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        entries.emplace_back(FileEntry(files[i], resolved[i].tags));
        totalBytes += files[i].stamp.size;
    }
    boost::json::object answer;
    answer["ok"] = true;
    answer["files"] = std::move(entries);
    answer["totalBytes"] = totalBytes;
    return JsonText(answer);
}

}  // namespace

void ListMediaFiles(const std::string& mediaDir, LocalTrackStore& tagCache, ScanAnswerCache& answers,
                    web::Response& response) {
    std::vector<FoundFile> files = StoredFiles(mediaDir);
    if (const auto kept = answers.Find(mediaDir, files, tagCache.Version())) return SendJson(response, *kept);
    const ResolvedFolder resolved = ResolveTrackTags(mediaDir, files, tagCache);
    auto text = std::make_shared<const std::string>(FilesAnswer(files, resolved.files));
    // A file left without an id (the store could not write) has its tags read again next time.
    if (resolved.complete) answers.Keep(mediaDir, std::move(files), resolved.storeVersion, text);
    SendJson(response, *text);
}

void DeleteMediaFile(const std::string& mediaDir, std::string_view requestedName, web::Response& response) {
    const std::string path = mediaDir + SafeMediaFileName(requestedName, ".mp3");
    if (FileExists(path)) ::unlink(path.c_str());
    SendJson(response, JsonOkText());
}

void DownloadToMedia(const std::string& curlProgram, const std::string& mediaDir, const boost::json::object& body,
                     const OutboundPolicy& policy, web::Response& response) {
    const std::string address = GetTrimmedString(body, "url");
    if (!IsWebUrl(address)) return SendJsonError(response, "Invalid audio link for offline download.", 400);
    const auto id = StringMember(body, "id");
    const std::string source(id ? *id : StringMember(body, "fileName").value_or("audio"));
    const std::string name = SafeMediaFileName(source, GetTrimmedString(body, "ext", "mp3"));
    const std::string temporary = TemporaryDownloadPath(mediaDir + name);

    const ChildResult result = DownloadHops(curlProgram, address, temporary, policy);
    if (!result.started && !result.startError.empty()) return SendJsonError(response, result.startError, 500);

    // A transfer curl did not finish (cut off, timed out, over the size limit)
    // leaves a partial file: that is a failure, whatever its size.
    const uint64_t size = FileSize(temporary);
    if (!result.started || result.exitCode != 0 || size < kDownloadMinBytes) {
        ::unlink(temporary.c_str());
        return SendJsonError(response, "Could not save that audio file offline right now. Try again shortly.", 502);
    }
    // A second file of the same name is kept beside the first, never over it.
    std::string stored;
    if (!MakePrivateAndSync(temporary) ||
        !MoveToFreeName(temporary, mediaDir, NumberedNames(name), kMaxNameAttempts, stored)) {
        ::unlink(temporary.c_str());
        return SendJsonError(response, "Could not store the downloaded file in the media folder.", 500);
    }
    boost::json::object answer;
    answer["ok"] = true;
    answer["id"] = id ? std::string(*id) : name;
    answer = WithStoredFile(std::move(answer), stored, size);
    if (stored != name) answer["nameTaken"] = name;  // the name it would have had, kept by another file
    SendJson(response, JsonText(answer));
}

void UploadToMedia(const std::string& mediaDir, std::string_view body, web::Response& response) {
    const UploadBody upload = ReadUploadBody(body);
    if (!upload.hasData) return SendJsonError(response, "No audio file data was received.", 400);
    const std::string name = SafeMediaFileName(upload.fileName.value_or("imported_track.mp3"), ".mp3");
    const std::optional<std::string>& bytes = upload.bytes;
    if (!bytes) return SendJsonError(response, "The audio file data could not be read. Please try again.", 400);
    if (!LooksLikeAudio(*bytes)) return SendJsonError(response, kNotAudio, 400);
    // A second file of the same name is kept beside the first, never over it.
    std::string stored;
    if (const Status written = WriteNewFileAtomic(mediaDir, NumberedNames(name), kMaxNameAttempts, *bytes, stored);
        !written)
        return SendJsonError(response, written.message, 500);
    boost::json::object answer;
    answer["ok"] = true;
    answer = WithStoredFile(std::move(answer), stored, bytes->size());
    if (stored != name) answer["nameTaken"] = name;  // the name it would have had, kept by another file
    SendJson(response, JsonText(answer));
}

}  // namespace media
