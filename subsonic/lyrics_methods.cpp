/*
 * Finds the lyrics text of a track and writes it in one of two answer forms. GetLyricsBySongId
 * gets the track key from the song id, GetLyrics has FindTrackKey search for it by title and
 * artist. Both then read the text through LyricsOf and split it with ReadLyricLines. Missing
 * lyrics give an empty element rather than an error.
 */
#include "collection/collection_names.h"
#include "collection/collection_queries.h"
#include "common/text.h"
#include "lib/json/json_reader.h"
#include "subsonic/collection_reads.h"
#include "subsonic/lyric_lines.h"
#include "subsonic/player_sections.h"
#include "subsonic/song_ids.h"
#include "subsonic/subsonic_methods.h"
#include "subsonic/track_lists.h"

#include <boost/json/array.hpp>

// The player's lyrics (one text for each track key, in its lyrics section) as the apps ask
// for them: by song id (OpenSubsonic's structured lyrics, timed when the text is in the LRC
// form) or by artist and title.
namespace subsonic {
namespace {

namespace json = boost::json;

// How many tracks a title may match before the artist decides.
constexpr int64_t kTitleMatches = 50;

Outcome Failed(const Status& status) { return Outcome::Error(ErrorCode::Generic, status.message); }

// The player's lyrics text for the track key; "" when it has none.
std::optional<Outcome> LyricsOf(MethodCall& call, const std::string& key, std::string& text) {
    // The result is the error to return, if there is one; nullopt means that the read went well
    // and text is set, perhaps to "".
    json::value lyrics;
    if (Status read = ReadPlayerSection(*call.services.player, "lyrics", lyrics); !read.ok) return Failed(read);
    text.clear();
    if (lyrics.is_object())
        if (const auto found = StringMember(lyrics.as_object(), key)) text = std::string(*found);
    return std::nullopt;
}

Outcome GetLyricsBySongId(MethodCall& call) {
    const auto id = call.request.Param("id");
    if (!id) return MissingParameter("id");
    const auto ref = ParseSongId(*id);
    if (!ref) return Outcome::Error(ErrorCode::NotFound, "Song not found: " + *id + ".");
    // The song must be in the collection before its lyrics are looked up, since the track also
    // gives the artist and title shown with them.
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadTrack(db, ref->source, ref->key, out);
    });
    if (!read.ok) return ReadFailure(read);
    if (!read.found || !read.answer.is_object()) return Outcome::Error(ErrorCode::NotFound, "Song not found: " + *id + ".");
    std::string text;
    if (auto failed = LyricsOf(call, ref->key, text)) return *failed;

    Element body("answer");
    Element& list = body.Add("lyricsList");
    const Lyrics lyrics = ReadLyricLines(text);
    // A song without lyrics is answered with an empty lyricsList, while an unknown song above is
    // NotFound.
    if (lyrics.lines.empty()) return Outcome::Answer(std::move(body));
    const json::object& track = read.answer.as_object();
    Element& structured = list.AddItem("structuredLyrics");
    structured.Set("displayArtist", GetString(track, "artist"))
        .Set("displayTitle", GetString(track, "title"))
        .Set("lang", "xxx")
        .Set("synced", lyrics.synced)
        .Set("offset", static_cast<int64_t>(0));
    for (const LyricLine& line : lyrics.lines) {
        Element& item = structured.AddItem("line");
        // Plain lines have no time, so they go out without a start; synced above tells the app
        // which kind it gets.
        if (line.startMs) item.Set("start", *line.startMs);
        item.SetValue(line.text);
    }
    return Outcome::Answer(std::move(body));
}

// The key of the first track with this title (and this artist, when one is given).
std::optional<Outcome> FindTrackKey(MethodCall& call, const std::string& artist, const std::string& title, std::string& key) {
    // The search only narrows the choice to at most kTitleMatches tracks. The loop below then asks
    // for an equal title, and an equal artist if one is given, both compared in folded form, and
    // takes the first that fits.
    const CollectionRead read = ReadCollection(call.services, [&](sqlite::Database& db, std::string& out) {
        return collection::ReadSearch(db, title, kTitleMatches, out);
    });
    if (!read.ok) return ReadFailure(read);
    key.clear();
    const json::array* tracks = read.answer.is_object() ? GetArray(read.answer.as_object(), "tracks") : nullptr;
    // As in LyricsOf, nullopt is no error: an empty key tells the caller that no track matched.
    if (!tracks) return std::nullopt;
    for (const json::value& entry : *tracks) {
        if (!entry.is_object()) continue;
        const json::object& track = entry.as_object();
        if (collection::FoldName(GetString(track, "title")) != collection::FoldName(title)) continue;
        if (!artist.empty() && collection::FoldName(GetString(track, "artist")) != collection::FoldName(artist)) continue;
        key = TrackKey(track);
        return std::nullopt;
    }
    return std::nullopt;
}

Outcome GetLyrics(MethodCall& call) {
    const std::string artist = Trim(call.request.Text("artist"));
    const std::string title = Trim(call.request.Text("title"));
    Element body("answer");
    Element& element = body.Add("lyrics");
    // Without a title there is nothing to search for, so the empty lyrics element goes out before
    // the collection is read.
    if (title.empty()) return Outcome::Answer(std::move(body));
    std::string key, text;
    if (auto failed = FindTrackKey(call, artist, title, key)) return *failed;
    if (key.empty()) return Outcome::Answer(std::move(body));
    if (auto failed = LyricsOf(call, key, text)) return *failed;
    // Splitting the text also takes the time tags out of timed lyrics, so this form gets the bare
    // words.
    const Lyrics lyrics = ReadLyricLines(text);
    if (lyrics.lines.empty()) return Outcome::Answer(std::move(body));
    std::string words;
    // Lines are joined with a line break between them and none at the end: "a" and "b" give
    // "a\nb". Timed lines come in time order, and a line with several time tags is repeated.
    for (const LyricLine& line : lyrics.lines) words += (words.empty() ? "" : "\n") + line.text;
    element.SetIfAny("artist", artist).Set("title", title);
    element.SetValue(std::move(words));
    return Outcome::Answer(std::move(body));
}

// Both methods only read, so the View right is enough.
constexpr Method kLyricsMethods[] = {
    {"getLyricsBySongId", GetLyricsBySongId, MethodRight::View},
    {"getLyrics", GetLyrics, MethodRight::View},
};

}  // namespace

MethodTable LyricsMethods() { return kLyricsMethods; }

}  // namespace subsonic
