/*
 * Builds the JSON list of tracks for a music folder and helps to choose that folder. A scan walks
 * the folder, resolves tags and ids through the store, then sorts and converts the files in
 * AppendTracks. ScanFolderAnswer puts an answer cache around this: the walk still runs on each
 * call, because its file list and the store's version decide whether a kept answer holds. A
 * listener hears only of answers that were built anew.
 */
#include "media/local_library.h"

#include "common/text.h"
#include "lib/json/json_writer.h"
#include "media/cached_track_tags.h"
#include "media/media_names.h"
#include "media/track_tags.h"
#include "platform/child_process.h"
#include "platform/program_paths.h"

#include <boost/json/object.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace media {

namespace {

struct TrackNames {
    std::string title;
    std::string artist;
    std::string album;
};

// Tags first; what they leave empty comes from "Artist - Title" file names,
// then from the folder.
TrackNames NamesFor(const TrackTags& tags, std::string_view fileName, const std::string& label) {
    TrackNames names{tags.title, tags.artist, tags.album};
    const std::string_view base = fileName.substr(0, fileName.rfind('.'));
    if (names.title.empty()) {
        // The first " - " splits, so "A - B - C.mp3" gives artist "A" and title "B - C". A
        // separator at the very start would leave no artist, so then the whole base name becomes
        // the title, with underscores as spaces. The file name is used only when the title tag is
        // empty: a tagged title without an artist gets "Local Artist".
        const size_t dash = base.find(" - ");
        if (dash == std::string_view::npos || dash == 0) {
            names.title = std::string(base);
            for (char& c : names.title)
                if (c == '_') c = ' ';
        } else {
            names.title = Trim(base.substr(dash + 3));
            if (names.artist.empty()) names.artist = Trim(base.substr(0, dash));
        }
    }
    if (names.artist.empty()) names.artist = "Local Artist";
    if (names.album.empty()) names.album = label;
    return names;
}

boost::json::object TrackObject(const std::string& id, const FoundFile& file, const TrackTags& tags) {
    TrackNames names = NamesFor(tags, file.name, file.label);
    boost::json::object track;
    track.reserve(16);  // every member below, without growing the table on the way
    track["id"] = id;
    track["title"] = std::move(names.title);
    track["artist"] = std::move(names.artist);
    track["album"] = std::move(names.album);
    track["folder"] = file.label;
    track["fileName"] = file.name;
    track["sizeBytes"] = file.stamp.size;
    // Drops the dot, ".mp3" to "mp3". The extension must not be empty, or substr would throw; the
    // walk lists only names with an audio extension.
    track["ext"] = std::string_view(file.extension).substr(1);
    track["localUrl"] = "/api/media/local/" + id;
    track["source"] = "device";
    // Zero or less means the tag gave no value, and the member is left out rather than sent as 0.
    if (tags.durationSeconds > 0) track["durationSeconds"] = tags.durationSeconds;
    if (tags.trackNumber > 0) track["trackNumber"] = tags.trackNumber;
    if (tags.year > 0) track["year"] = tags.year;
    if (!tags.genre.empty()) track["genre"] = tags.genre;
    if (tags.hasArtwork) track["artwork"] = "/api/media/local-art/" + id;
    return track;
}

// Where a track stands in the scan's answer: by folder (a folder's own files
// before its subfolders, names compared without case), then by track number
// (numbered tracks first), then by title and file name.
struct TrackOrder {
    std::string folder;
    int trackNumber;
    std::string title;
    std::string fileName;
    // Compares the fields in the order they are declared, so moving one changes the sort.
    auto operator<=>(const TrackOrder&) const = default;
};

std::string FoldedForOrder(std::string_view text) {
    std::string folded = ToLowerAscii(text);
    // With "/" left as it is, "/m/a b/" would sort before "/m/a/", since a space comes before a
    // slash; as \x01 the slash comes first.
    for (char& c : folded)
        if (c == '/') c = '\x01';  // ends a folder name before any character that could continue it
    return folded;
}

TrackOrder OrderKey(const FoundFile& file, const TrackTags& tags) {
    // INT_MAX puts tracks without a number after the numbered ones of their folder. The title is
    // the one shown, so a name taken from the file sorts like a tagged one.
    return {FoldedForOrder(file.folder), tags.trackNumber > 0 ? tags.trackNumber : INT_MAX,
            ToLowerAscii(NamesFor(tags, file.name, file.label).title), file.name};
}

struct ListedTrack {
    TrackOrder key;
    boost::json::object object;
    size_t file;  // its place in the walk's list
};

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Appends the tracks in the answer's order; the tags each came from, in the same order, to `tagsInOrder`.
void AppendTracks(const std::vector<FoundFile>& files, const std::vector<ResolvedFile>& resolved,
                  boost::json::array& tracks, std::vector<const TrackTags*>* tagsInOrder = nullptr) {
    std::vector<ListedTrack> listed;
    listed.reserve(files.size());
    // A file without an id is left out, as its URLs are built from the id; the list can therefore
    // be shorter than files.
    for (size_t i = 0; i < files.size(); ++i)
        if (resolved[i].id > 0)
            listed.push_back({OrderKey(files[i], resolved[i].tags),
                              TrackObject(LocalTrackId(resolved[i].id), files[i], resolved[i].tags), i});
    // Tracks with equal keys keep the order of the walk.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ListedTrack& a, const ListedTrack& b) { return a.key < b.key; });
    tracks.reserve(tracks.size() + listed.size());
    for (ListedTrack& track : listed) {
        tracks.emplace_back(std::move(track.object));
        // These pointers lead into resolved, so the caller has to keep that vector alive and
        // unchanged while using them.
        if (tagsInOrder) tagsInOrder->push_back(&resolved[track.file].tags);
    }
}

// A dialog can only be shown on a graphical session.
bool HasDesktop() {
    // A variable that is set but empty counts as not set.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value) return true;
    return false;
}

std::string HomeFolder() {
    // The environment wins over the account database, and "/" is the last resort.
    for (const char* variable : {"USERPROFILE", "HOME"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    const passwd* account = ::getpwuid(::getuid());
    return account && account->pw_dir ? account->pw_dir : "/";
}

}  // namespace

void ScanMusicFolder(const std::string& folder, boost::json::array& tracks, LocalTrackStore& store,
                     const ScanLimits& limits) {
    const std::vector<FoundFile> files = FindMusicFiles(folder, limits);
    // The resolved files are a temporary that ends with this statement, which works because no tag
    // pointers are asked for.
    AppendTracks(files, ResolveTrackTags(folder, files, store).files, tracks);
}

std::string ScanFolderAnswer(const std::string& folder, LocalTrackStore& store, ScanAnswerCache& answers,
                             const ScanLimits& limits, const ScanListener& listener) {
    std::vector<FoundFile> files = FindMusicFiles(folder, limits);
    // Taken before any tags are resolved: a kept answer needs the same folder, file list and store
    // version.
    if (const auto kept = answers.Find(folder, files, store.Version())) return *kept;

    const ResolvedFolder resolved = ResolveTrackTags(folder, files, store);
    boost::json::array tracks;
    std::vector<const TrackTags*> tagsInOrder;
    AppendTracks(files, resolved.files, tracks, &tagsInOrder);
    if (listener) {
        std::vector<ScannedTrack> scanned;
        scanned.reserve(tracks.size());
        // The array started empty, so tracks[i] and tagsInOrder[i] belong to the same file. This
        // has to run before the tracks are moved into the answer.
        for (size_t i = 0; i < tracks.size(); ++i) scanned.push_back({tracks[i].as_object(), *tagsInOrder[i]});
        listener(folder, scanned);
    }
    boost::json::object answer;
    answer["ok"] = true;
    answer["folder"] = folder;
    // Read before the next line moves the array away.
    answer["count"] = tracks.size();
    answer["tracks"] = std::move(tracks);
    // Shared, so the cache can keep the text without a second copy of it.
    auto text = std::make_shared<const std::string>(JsonText(answer));
    // A file left without an id (the store could not write) is tried again next time.
    if (resolved.complete) answers.Keep(folder, std::move(files), resolved.storeVersion, text);
    return *text;
}

std::string DefaultMusicFolder() {
    const std::string profile = WithTrailingSlash(HomeFolder());
    const std::string music = profile + "Music";
    // Downloads is returned without checking that it exists.
    return IsDirectory(music) ? music : profile + "Downloads";
}

FolderChoice PickMusicFolder() {
    if (!HasDesktop()) return {"", false};
    const ChildResult result =
        RunChild("zenity", {"--file-selection", "--directory", "--title=Choose your Music folder"});
    // False means that no dialog could be shown. A dialog closed without a choice gives true with
    // an empty path, as zenity then prints none.
    if (!result.started) return {"", false};
    return {Trim(result.output), true};
}

}  // namespace media
