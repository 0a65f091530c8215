/*
 * Turns the collection's JSON rows for artists, albums and songs into protocol elements. Artists
 * and albums are mostly copied member by member, while a song also needs an id made of its source
 * and key, a file suffix, a content type and a path, which the helpers derive from whichever
 * members the row has. Pictures are named by the id of the artist or album, never by the stored
 * cover value.
 */
#include "subsonic/collection_elements.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "subsonic/song_ids.h"

#include <cmath>

namespace subsonic {

namespace json = boost::json;

namespace {

int64_t WholeSeconds(const json::object& object, std::string_view member) {
    // Rounds to the nearest second, halves upwards for positive lengths: 214.5 becomes 215. A
    // missing duration becomes 0.
    return static_cast<int64_t>(std::llround(GetDouble(object, member, 0)));
}

std::string FirstText(const json::object& object, std::initializer_list<std::string_view> members) {
    // The order of `members` is the order of preference. Missing, blank and non-text members are
    // passed over, and the text found is trimmed.
    for (const std::string_view member : members)
        if (const auto text = StringMember(object, member); text && !TrimView(*text).empty()) return Trim(*text);
    return {};
}

// The extension of the last path piece of an address or file name, lower-cased.
std::string ExtensionOf(std::string_view name) {
    // The query is cut off first, so that a slash or dot inside it is not taken for part of the
    // name: "song.mp3?v=1.2" gives "mp3".
    name = name.substr(0, name.find_first_of("?#"));
    const size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // Takes at most five characters after the dot, so the end of a title such as "Part 1. Intro"
    // is not mistaken for an extension. A name ending in a dot has none.
    if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 6) return {};
    return ToLowerAscii(name.substr(dot + 1));
}

}  // namespace

// This key becomes part of the song id that apps send back, so changing the order of preference
// would change ids already handed out.
std::string TrackKeyOf(const json::object& track) { return FirstText(track, {"id", "url", "localUrl"}); }

std::string SuffixOf(const json::object& track) {
    // A stated "ext" wins and is taken as it is; the names and addresses are examined only without
    // one.
    if (std::string ext = ToLowerAscii(FirstText(track, {"ext"})); !ext.empty()) return ext;
    for (const char* member : {"fileName", "localUrl", "url"})
        if (std::string ext = ExtensionOf(GetString(track, member)); !ext.empty()) return ext;
    return {};
}

// Compares exactly, so the suffix must already be in lower case, as SuffixOf returns it. An empty
// or unlisted suffix counts as "audio/mpeg".
std::string_view ContentTypeOfSuffix(std::string_view suffix) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"mp3", "audio/mpeg"}, {"flac", "audio/flac"}, {"ogg", "audio/ogg"},  {"oga", "audio/ogg"},
        {"opus", "audio/ogg"}, {"m4a", "audio/mp4"},   {"mp4", "audio/mp4"},  {"aac", "audio/aac"},
        {"wav", "audio/wav"},  {"wma", "audio/x-ms-wma"}, {"aiff", "audio/aiff"}, {"webm", "audio/webm"}};
    for (const auto& [name, type] : kTypes)
        if (suffix == name) return type;
    return "audio/mpeg";
}

Element ArtistElement(const json::object& artist, std::string name) {
    Element element(std::move(name));
    const std::string id = GetString(artist, "id");
    element.Set("id", id).Set("name", GetString(artist, "name")).Set("albumCount", GetInt(artist, "albumCount", 0));
    // The cover value only decides whether there is a picture; what the app gets, and passes to
    // getCoverArt, is the artist's id.
    if (!GetString(artist, "cover").empty()) element.Set("coverArt", id);
    return element;
}

Element AlbumElement(const json::object& album, std::string name) {
    Element element(std::move(name));
    const std::string id = GetString(album, "id");
    element.Set("id", id)
        .Set("name", GetString(album, "title"))
        .Set("artist", GetString(album, "artist"))
        .Set("artistId", GetString(album, "artistId"));
    if (!GetString(album, "cover").empty()) element.Set("coverArt", id);
    element.Set("songCount", GetInt(album, "trackCount", 0))
        .Set("duration", WholeSeconds(album, "duration"))
        .Set("playCount", GetInt(album, "playCount", 0))
        .SetIfAny("created", GetString(album, "added"))
        .SetIfAny("year", GetInt(album, "year", 0))
        .SetIfAny("genre", GetString(album, "genre"));
    return element;
}

Element SongElement(const json::object& track, std::string name) {
    Element element(std::move(name));
    // A row with a missing or unknown source is treated as coming from the catalog, so that it
    // still gets an id.
    const auto source = SourceNamed(GetString(track, "source")).value_or(collection::Source::Catalog);
    const std::string albumId = GetString(track, "albumId");
    const std::string title = FirstText(track, {"title", "name"});
    const std::string album = GetString(track, "album");
    const std::string artist = GetString(track, "artist");
    const std::string suffix = SuffixOf(track);
    element.Set("id", SongId(source, TrackKeyOf(track)))
        .Set("parent", albumId)
        .Set("isDir", false)
        .Set("title", title)
        .Set("album", album)
        .Set("artist", artist)
        .SetIfAny("track", GetInt(track, "trackNumber", 0))
        .SetIfAny("year", GetInt(track, "year", 0))
        .SetIfAny("genre", GetString(track, "genre"));
    // The song's artwork only tells that there is a picture; the app is pointed to the album's.
    if (!FirstText(track, {"artwork"}).empty()) element.Set("coverArt", albumId);
    // The path is composed from the tags and is not a place on disk: "Artist/Album/Title.flac", or
    // without the dot when no suffix is known.
    element.SetIfAny("size", GetInt(track, "sizeBytes", 0))
        .Set("contentType", ContentTypeOfSuffix(suffix))
        .SetIfAny("suffix", suffix)
        .Set("duration", WholeSeconds(track, "duration"))
        .Set("path", artist + "/" + album + "/" + title + (suffix.empty() ? "" : "." + suffix))
        .SetIfAny("discNumber", GetInt(track, "disc", 0))
        .Set("albumId", albumId)
        .Set("artistId", GetString(track, "artistId"))
        .Set("type", "music")
        .Set("mediaType", "song");
    return element;
}

}  // namespace subsonic
