#include "collection/collection_index.h"
#include "collection/collection_queries.h"
#include "collection/cover_address.h"
#include "common/text.h"
#include "lib/json/json_reader.h"
#include "media/online_feeds.h"
#include "music/service_parts.h"
#include "subsonic/collection_reads.h"
#include "subsonic/cover_sizing.h"
#include "subsonic/song_ids.h"
#include "subsonic/subsonic_methods.h"

// The methods that hand out bytes: a song's audio (stream and download) and
// cover pictures. Local and offline files are served by the media routes'
// own code, byte ranges included; tracks that are online addresses are
// redirected there, as the player's own stream route does.
namespace subsonic {

namespace {

namespace json = boost::json;

constexpr std::string_view kMediaPrefix = "/api/media/";

Outcome NotFound(std::string_view what) { return Outcome::Error(ErrorCode::NotFound, std::string(what) + " not found."); }

// Asks the media routes for a path of theirs, with the caller's range and
// address, and leaves their answer in the call's response.
void AnswerFromMedia(MethodCall& call, const std::string& path, const std::string& query = {}) {
    web::Request inner;
    inner.method = "GET";
    inner.path = path;
    inner.query = query;
    inner.target = query.empty() ? path : path + "?" + query;
    inner.peerAddress = call.request.Http().peerAddress;
    if (const auto range = call.request.Http().HeaderValue("Range"); !range.empty())
        inner.headers.push_back({"Range", std::string(range)});
    call.services.media->Route(inner, call.response);
}

std::optional<json::object> FindTrack(MethodCall& call, const TrackRef& ref, Outcome& failure) {
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadTrack(db, ref.source, ref.key, out);
    });
    if (!read.ok) failure = ReadFailure(read);
    else if (!read.found || !read.answer.is_object()) failure = NotFound("Song");
    else return read.answer.as_object();
    return std::nullopt;
}

// stream and download: the original file (there is no transcoding, so
// maxBitRate and format are answered with it too).
Outcome Stream(MethodCall& call) {
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    const auto ref = ParseSongId(*id);
    if (!ref) return NotFound("Song");
    Outcome failure = Outcome::Written();
    const auto track = FindTrack(call, *ref, failure);
    if (!track) return failure;
    const std::string local = Trim(GetString(*track, "localUrl"));
    if (StartsWith(local, kMediaPrefix) && call.services.media) {
        AnswerFromMedia(call, local);
        return Outcome::Written();
    }
    const std::string address = Trim(GetString(*track, "url"));
    if (!StartsWithIgnoreCase(address, "http://") && !StartsWithIgnoreCase(address, "https://"))
        return NotFound("Audio of the song");
    media::RedirectStream(address, call.response);
    return Outcome::Written();
}

// The album whose picture stands for an album, artist or song id; "" when none.
std::string CoverAlbumOf(MethodCall& call, const std::string& id, Outcome& failure) {
    if (const auto ref = ParseSongId(id)) {
        const auto track = FindTrack(call, *ref, failure);
        return track ? GetString(*track, "albumId") : std::string();
    }
    if (!StartsWith(id, "ar_")) return id;
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadArtist(db, id, out);
    });
    if (!read.ok) failure = ReadFailure(read);
    if (!read.found) return {};
    const json::object* artist = GetObject(read.answer.as_object(), "artist");
    const std::string cover = artist ? GetString(*artist, "cover") : std::string();
    const size_t slash = cover.find_last_of('/');
    return slash == std::string::npos ? std::string() : cover.substr(slash + 1);
}

Outcome GetCoverArt(MethodCall& call) {
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    const auto size = call.request.Number("size", 0);
    if (!size) return Outcome::Error(ErrorCode::Generic, "The parameter size is not a valid number.");
    Outcome failure = NotFound("Cover art");
    const std::string album = CoverAlbumOf(call, Trim(*id), failure);
    if (album.empty()) return failure;
    std::optional<std::string> artwork;
    const Status read = call.services.collection.Read(
        [&](sqlite::Database& db) { return collection::ReadCover(db, album, artwork); });
    if (!read.ok) return Outcome::Error(ErrorCode::Generic, "The music collection could not be read: " + read.message);
    const auto address = artwork ? collection::CoverAddress(*artwork) : std::nullopt;
    if (!address || !StartsWith(*address, kMediaPrefix) || !call.services.media) return failure;
    const size_t question = address->find('?');
    AnswerFromMedia(call, address->substr(0, question),
                    question == std::string::npos ? std::string() : address->substr(question + 1));
    if (call.response.status != 200) {
        call.response.Clear();
        return failure;
    }
    if (*size > 0) FitCover(call.response, static_cast<int>(std::min<int64_t>(*size, 4096)));
    return Outcome::Written();
}

constexpr Method kMethods[] = {
    {"stream", &Stream, MethodRight::View},
    {"download", &Stream, MethodRight::View},
    {"getCoverArt", &GetCoverArt, MethodRight::View},
};

}  // namespace

MethodTable MediaMethods() { return kMethods; }

}  // namespace subsonic
