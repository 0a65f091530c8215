// Catalogue search and the saving of whole sections sent by the interface.
#include "music/music_db.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_stream_rewriter.h"
#include "lib/json/json_writer.h"


#include <unordered_set>

namespace json = boost::json;

namespace {

// SearchTracks turns a limit below 1 into the default and caps larger ones: 0 becomes 36 and 500
// becomes 100.
constexpr int64_t kDefaultSearchLimit = 36;
constexpr int64_t kMaxSearchLimit = 100;
// The searched members, then the two that identify a track.
const std::vector<std::string> kWatchedMembers = {"title", "artist", "album", "genre", "folder", "category", "id", "url"};
// These three constants are positions in kWatchedMembers. The six searched members must stay in
// front, followed by "id" and "url", or matching and duplicate detection would read the wrong
// values.
constexpr size_t kSearchedCount = 6;
constexpr size_t kIdIndex = 6;
constexpr size_t kUrlIndex = 7;

// The key for spotting duplicates: the trimmed id, or the trimmed url when the id is blank, in
// lower case. An id " AB1 " gives "ab1". With both blank the result is empty, and Visit then
// treats the track as having no duplicate.
std::string TrackIdentity(const std::vector<std::string>& values) {
    std::string identity = Trim(values[kIdIndex]);
    if (identity.empty()) identity = Trim(values[kUrlIndex]);
    LowerAsciiInPlace(identity);
    return identity;
}

// One search over the track lists. A section is walked as it streams out of the
// database; what it adds (tracks and seen identities) only counts once the whole
// section has proved to be a valid array.
class TrackSearch {
public:
    // The needle must arrive in lower case already, because Visit lowers only the track's side of
    // the comparison.
    TrackSearch(std::string needle, size_t limit) : needle_(std::move(needle)), limit_(limit) {}

    // Call before each section. It drops what an uncommitted section left behind, and also the
    // moved-from strings that CommitSection leaves in pending_, which would otherwise count
    // towards the limit.
    void BeginSection() {
        pending_.clear();
        pendingSeen_.clear();
    }

    // Handles one track in a fixed order: duplicate check, text match, then the limit. The values
    // are expected in the order of kWatchedMembers.
    void Visit(std::string_view trackJson, const std::vector<std::string>& values) {
        const std::string identity = TrackIdentity(values);
        // seen_ covers sections already committed and pendingSeen_ the one being walked, so a
        // repeat is caught in both cases.
        if (!identity.empty() && (seen_.count(identity) || pendingSeen_.count(identity))) return;
        // An empty needle skips the match, so a blank query lists tracks up to the limit.
        if (!needle_.empty()) {
            haystack_.clear();
            for (size_t i = 0; i < kSearchedCount; ++i) {
                // The space keeps neighbouring members apart yet lets a query span them: title
                // "Blue" and artist "Moon" match "blue moon" but not "bluemoon".
                if (i > 0) haystack_.push_back(' ');
                haystack_ += values[i];
            }
            LowerAsciiInPlace(haystack_);
            if (haystack_.find(needle_) == std::string::npos) return;
        }
        // Remembered only after the match, so a library copy that doesn't match cannot hide a
        // catalogue copy that does.
        if (!identity.empty()) pendingSeen_.insert(identity);
        // Both lists count towards the limit: with a limit of 36 and 30 tracks committed, this
        // section can add 6.
        if (tracks_.size() + pending_.size() < limit_) pending_.emplace_back(trackJson);
    }

    void CommitSection() {
        for (auto& track : pending_) tracks_.push_back(std::move(track));
        seen_.insert(pendingSeen_.begin(), pendingSeen_.end());
    }

    const std::vector<std::string>& Tracks() const { return tracks_; }

private:
    std::string needle_;
    size_t limit_;
    std::vector<std::string> tracks_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> pending_;
    std::unordered_set<std::string> pendingSeen_;
    // Kept as a member so that its buffer can be reused from one track to the next.
    std::string haystack_;
};

Status SaveFailure(std::string_view detail) { return Status::Failure("Could not save changes: " + std::string(detail)); }

}  // namespace

// Walks the library first, so where both sections hold a matching track the library's copy is
// returned. A section that is missing or can't be read is skipped, and the answer still says ok.
std::string TMusicDB::SearchTracks(std::string_view text, int64_t limit) {
    if (limit < 1) limit = kDefaultSearchLimit;
    if (limit > kMaxSearchLimit) limit = kMaxSearchLimit;
    TrackSearch search(ToLowerAscii(TrimView(text)), static_cast<size_t>(limit));
    const std::vector<std::string> privateMembers(kPrivateTrackMembers.begin(), kPrivateTrackMembers.end());

    for (const std::string_view section : {"library", "catalog"}) {
        sqlite::BlobReader reader;
        bool present = false;
        if (!OpenSectionReader(section, reader, present).ok || !present) continue;
        search.BeginSection();
        JsonArrayWalker walker(kWatchedMembers, privateMembers,
                               [&](std::string_view track, const std::vector<std::string>& values) { search.Visit(track, values); });
        const Status read = StreamSection(reader, Trimming::Trimmed, [&](std::string_view chunk) { return walker.Write(chunk); });
        // Both checks are needed: the read may succeed on text that is no complete array, and a
        // failed read may leave the walker with only part of one.
        if (read.ok && walker.Finish()) search.CommitSection();
    }

    // Built by hand because the tracks are already JSON text. The total counts the tracks
    // returned, not the matches beyond the limit, and the query is echoed trimmed but in its
    // original case.
    std::string out = "{\"ok\":true,\"query\":";
    AppendJsonString(out, TrimView(text));
    out += ",\"total\":" + std::to_string(search.Tracks().size()) + ",\"tracks\":[";
    for (size_t i = 0; i < search.Tracks().size(); ++i) {
        if (i > 0) out.push_back(',');
        out += search.Tracks()[i];
    }
    out += "]}";
    return out;
}

// Parses the text before storing it, so invalid JSON leaves the section as it was. What is stored
// is the value written out again, not the sender's own spacing.
Status TMusicDB::SaveSection(std::string_view rawName, std::string_view text) {
    const std::string name = ToLowerAscii(TrimView(rawName));
    if (!IsKnownSection(name)) return Status::Failure("Unknown library section.");
    if (TrimView(text).empty()) return Status::Failure("Could not save that section right now.");
    std::string error;
    auto value = ParseJson(text, {}, &error);
    if (!value) return SaveFailure(error);
    if (name == "catalog" || name == "library") StripPrivateFields(*value);
    if (Status stored = PutSection(name, JsonText(*value)); !stored.ok) return SaveFailure(stored.message);
    return Status::Success();
}

// Accepts two shapes: {"section":"recent","value":[]} saves one section, while
// {"recent":[],"lyrics":{}} saves each member that names a known section. The presence of
// "section" decides, whatever its type.
Status TMusicDB::ApplyStatePut(const json::object* body) {
    if (!body) return Status::Failure("No changes were provided.");

    if (body->contains("section")) {
        const std::string name(StringMember(*body, "section").value_or(""));
        const json::value* content = body->if_contains("value");
        // "value" wins over "data". A "value" of null still counts as present, so "data" is not
        // consulted then.
        if (!content) content = body->if_contains("data");
        if (!content) return Status::Failure("Missing section data.");
        // A string is taken as the section's JSON already serialised: the string "[]" stores an
        // empty array, not a string.
        if (content->is_string()) {
            const json::string& serialised = content->get_string();
            return SaveSection(name, std::string_view(serialised.data(), serialised.size()));
        }
        return SaveSection(name, JsonText(*content));
    }

    bool savedAny = false;
    for (const auto& member : *body) {
        const std::string name = ToLowerAscii(TrimView(std::string_view(member.key().data(), member.key().size())));
        if (!IsKnownSection(name)) continue;
        // Stops at the first failure; sections earlier in the body have been saved by then.
        if (Status saved = SaveSection(name, JsonText(member.value())); !saved.ok) return saved;
        savedAny = true;
    }
    if (!savedAny) return Status::Failure("No valid library fields were found to save.");
    return Status::Success();
}
