#pragma once

#include "lib/http/http_message.h"
#include "media/local_track_store.h"
#include "media/scan_answer_cache.h"
#include "platform/outbound_target.h"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

// The offline store in the media folder: listing, deleting, downloading an
// online audio address with curl, and importing uploaded files.
namespace media {

inline constexpr std::string_view kMediaFilePrefix = "/api/media/file/";

// {"ok":true,"files":[...],"totalBytes":N}, downloads in progress left out.
// A file's tags come from `tagCache` while its size and time are unchanged;
// while no file and no tag there has changed, the answer kept in `answers` is
// given again.
void ListMediaFiles(const std::string& mediaDir, LocalTrackStore& tagCache, ScanAnswerCache& answers,
                    web::Response& response);
// Deletes the file when it exists; always {"ok":true}.
void DeleteMediaFile(const std::string& mediaDir, std::string_view requestedName, web::Response& response);
// Downloads straight to disk, following redirects the policy allows; an
// address it refuses fails as an unreachable one does, with nothing fetched.
void DownloadToMedia(const std::string& curlProgram, const std::string& mediaDir, const boost::json::object& body,
                     const OutboundPolicy& policy, web::Response& response);
// Stores the Base64 file of an upload's JSON body; reads the body text itself
// so that a large upload is never copied whole.
void UploadToMedia(const std::string& mediaDir, std::string_view body, web::Response& response);

}  // namespace media
