/*
 * Answers an icon request from files on disk where it can and through curl otherwise. The address
 * is checked for its form and then against the policy before any cache file is looked at. After
 * that a stored image wins over a recent miss marker, and either one spares the network call. A
 * fetched body is judged by its bytes, then stored and sent, or recorded as a miss.
 */
#include "media/artwork_cache.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "lib/crypto/digest.h"
#include "media/curl_tool.h"
#include "media/media_names.h"
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

namespace media {

namespace {

// The seven seconds are shared by the whole chain of redirects; the size limit is 512 KiB.
constexpr CurlFetch kArtworkFetch{std::chrono::seconds(7), 524288, kBrowserUserAgent};
constexpr uint64_t kMinImageBytes = 24;  // anything smaller is no real image
constexpr std::time_t kMissSeconds = 6 * 60 * 60;

struct CacheFiles {
    std::string image;
    std::string type;
    std::string miss;
};

// The directory is joined to the key without a separator, so it has to end in "/".
CacheFiles CacheFilesFor(const std::string& iconCacheDir, const std::string& address) {
    const std::string stem = iconCacheDir + Md5Hex(address);
    return {stem + ".img", stem + ".ct", stem + ".miss"};
}

void SendImage(web::Response& response, std::string_view type) {
    response.status = 200;
    response.SetHeader("Content-Type", type);
    response.SetHeader("Connection", "close");
    response.SetHeader("Cache-Control", "public, max-age=604800");
}

void SendNoImage(web::Response& response) {
    response.status = 404;
    response.SetHeader("Connection", "close");
    response.SetHeader("Cache-Control", "public, max-age=3600");
    response.body.clear();
}

// Both files have to be there, since an image without its type can be left by a store that stopped
// halfway. On false the response is untouched, so the caller can go on to fetch.
bool ServeCached(const CacheFiles& files, web::Response& response) {
    if (!FileExists(files.image) || !FileExists(files.type)) return false;
    auto image = web::FileSource::OpenWhole(files.image);
    if (!image || image->Length() <= kMinImageBytes) return false;
    std::string type = Trim(ReadWholeFile(files.type).value_or(""));
    SendImage(response, type.empty() ? "image/png" : type);
    response.file = std::move(image);
    return true;
}

bool RecentlyMissed(const CacheFiles& files) {
    struct stat info {};
    return ::stat(files.miss.c_str(), &info) == 0 && std::time(nullptr) - info.st_mtime < kMissSeconds;
}

// Failures while storing are ignored: the image is still answered.
void Store(const CacheFiles& files, const std::string& bytes, std::string_view type) {
    // The miss marker goes last, once image and type are both written; a failed write leaves it in
    // place.
    if (!WriteFileAtomic(files.image, bytes).ok) return;
    if (!WriteFileAtomic(files.type, std::string(type) + "\n").ok) return;
    ::unlink(files.miss.c_str());
}

}  // namespace

void ServeIcon(const std::string& curlProgram, const std::string& iconCacheDir, const std::string& address,
               const OutboundPolicy& policy, web::Response& response) {
    if (!IsWebUrl(address)) {
        response.status = 400;
        response.SetHeader("Content-Type", "text/plain");
        response.body = "Invalid icon URL";
        return;
    }
    if (CheckedTarget target; policy.refuseThisComputer && CheckTarget(address, policy, target) == TargetCheck::Refused)
        return SendNoImage(response);
    const CacheFiles files = CacheFilesFor(iconCacheDir, address);
    if (ServeCached(files, response)) return;
    if (RecentlyMissed(files)) return SendNoImage(response);

    CurlCapture capture;
    const Status ran = RunCurlCapture(curlProgram, kArtworkFetch, address, policy, capture);
    // No marker is written here: a curl that cannot start says nothing about the address.
    if (!ran) return SendJsonError(response, ran.message, 500);
    if (capture.refused) return SendNoImage(response);
    const std::string_view type = SniffImageType(capture.body);
    // Status 0, when no answer came, fails the range test too, so such an address is also left
    // alone for six hours.
    if (capture.tooLarge || capture.status < 200 || capture.status >= 400 || capture.body.size() < kMinImageBytes ||
        type.empty()) {
        WriteFileAtomic(files.miss, "");
        return SendNoImage(response);
    }
    Store(files, capture.body, type);
    SendImage(response, type);
    // Moved only now, because Store still reads the body.
    response.body = std::move(capture.body);
}

}  // namespace media
