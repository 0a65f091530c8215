#include "media/local_library.h"

#include "common/text.h"
#include "media/media_names.h"
#include "media/track_tags.h"
#include "platform/child_process.h"
#include "platform/program_paths.h"

#include <boost/json/object.hpp>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace media {

namespace {

constexpr std::string_view kLibraryLabel = "Music Library";

std::string FolderLabel(const std::string& folderWithSlash) {
    std::string_view name(folderWithSlash);
    name.remove_suffix(1);
    name = name.substr(name.rfind('/') + 1);
    return name.empty() ? std::string(kLibraryLabel) : std::string(name);
}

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

// A file the walk found, before its tags and id are known.
struct FoundFile {
    std::string path;
    std::string name;
    std::string folder;  // the folder it was found in, with its trailing "/"
    std::string label;
    std::string extension;
    FileStamp stamp;
};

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
    track["ext"] = std::string_view(file.extension).substr(1);
    track["localUrl"] = "/api/media/local/" + id;
    track["source"] = "device";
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
    auto operator<=>(const TrackOrder&) const = default;
};

std::string FoldedForOrder(std::string_view text) {
    std::string folded = ToLowerAscii(text);
    for (char& c : folded)
        if (c == '/') c = '\x01';  // ends a folder name before any character that could continue it
    return folded;
}

TrackOrder OrderKey(const FoundFile& file, const TrackTags& tags) {
    return {FoldedForOrder(file.folder), tags.trackNumber > 0 ? tags.trackNumber : INT_MAX,
            ToLowerAscii(NamesFor(tags, file.name, file.label).title), file.name};
}

struct ListedTrack {
    TrackOrder key;
    boost::json::object object;
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a folder entry is to the scan. A symbolic link counts as its target
// only when that is a folder, or a regular file whose own name is an audio
// file's (a link "cover.mp3" to a text file is not music); the track then
// stands for the target that was checked, not for the link.
struct ScanEntry {
    enum class Kind { Folder, Track, Other } kind = Kind::Other;
    std::string path;
    FileStamp stamp;
};

ScanEntry TrackEntry(std::string path, const struct stat& info) {
    const int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return {ScanEntry::Kind::Track, std::move(path), {static_cast<uint64_t>(info.st_size), modified}};
}

ScanEntry ExamineLink(const std::string& full) {
    struct stat target {};
    if (::stat(full.c_str(), &target) != 0) return {};  // dangling, or a loop of links
    if (S_ISDIR(target.st_mode)) return {ScanEntry::Kind::Folder, full, {}};
    if (!S_ISREG(target.st_mode)) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(full.c_str(), nullptr), &std::free);
    if (!resolved || !IsAudioExtension(LowerExtension(resolved.get()))) return {};
    return TrackEntry(resolved.get(), target);
}

// Called for names with an audio extension, and for every folder candidate.
ScanEntry Examine(const dirent& entry, const std::string& full, bool audioName) {
    if (entry.d_type == DT_DIR) return {ScanEntry::Kind::Folder, full, {}};
    if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return {};
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) return {};
    if (S_ISDIR(info.st_mode)) return {ScanEntry::Kind::Folder, full, {}};
    if (S_ISLNK(info.st_mode)) {
        ScanEntry linked = ExamineLink(full);
        return linked.kind == ScanEntry::Kind::Track && !audioName ? ScanEntry{} : linked;
    }
    return audioName && S_ISREG(info.st_mode) ? TrackEntry(full, info) : ScanEntry{};
}

// Walks the tree and lists the audio files it finds, within the limits.
class FolderScan {
public:
    explicit FolderScan(const ScanLimits& limits) : limits_(limits) {}

    std::vector<FoundFile> Collect(const std::string& folder) {
        Visit(folder, 0);
        return std::move(found_);
    }

private:
    using FolderId = std::pair<dev_t, ino_t>;

    void Visit(const std::string& folder, int depth) {
        if (depth > limits_.maxDepth || Full()) return;
        // A folder already open further up (reached again through a link) is a loop.
        struct stat self {};
        if (::stat(folder.c_str(), &self) != 0) return;
        const FolderId id{self.st_dev, self.st_ino};
        if (!openFolders_.insert(id).second) return;
        VisitEntries(WithTrailingSlash(folder), depth);
        openFolders_.erase(id);
    }

    void VisitEntries(const std::string& dir, int depth) {
        const std::string label = FolderLabel(dir);
        std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(dir.c_str()));
        if (!listing) return;  // an unreadable folder is skipped
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            const std::string extension = LowerExtension(name);
            const bool audioName = IsAudioExtension(extension);
            const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (!audioName && !maybeFolder) continue;
            ScanEntry found = Examine(*entry, dir + std::string(name), audioName);
            if (found.kind == ScanEntry::Kind::Folder) {
                Visit(found.path, depth + 1);
                continue;
            }
            if (found.kind != ScanEntry::Kind::Track) continue;
            if (Full()) break;
            found_.push_back({std::move(found.path), std::string(name), dir, label, extension, found.stamp});
        }
    }

    bool Full() const { return static_cast<int>(found_.size()) >= limits_.maxTracks; }

    const ScanLimits& limits_;
    std::vector<FoundFile> found_;
    std::set<FolderId> openFolders_;
};

struct ResolvedFile {
    int64_t id = 0;  // 0 until stored
    TrackTags tags;
};

// Tags from the store for unchanged files, from the file itself otherwise.
// The store is asked once before and once after the files are read, so
// nothing is held while music files are opened.
std::vector<ResolvedFile> Resolve(const std::string& folder, const std::vector<FoundFile>& files,
                                  LocalTrackStore& store) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const FoundFile& file : files) paths.push_back(file.path);
    std::vector<std::optional<LocalTrackStore::Known>> known = store.LookupAll(folder, paths);

    std::vector<ResolvedFile> resolved(files.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < files.size(); ++i) {
        if (known[i] && known[i]->stamp == files[i].stamp) resolved[i] = {known[i]->id, std::move(known[i]->tags)};
        else changed.push_back(i);
    }
    if (changed.empty()) return resolved;
    for (const size_t i : changed) resolved[i].tags = ReadTrackTags(files[i].path);
    std::vector<LocalTrackStore::Fresh> fresh;
    fresh.reserve(changed.size());
    for (const size_t i : changed) fresh.push_back({files[i].path, files[i].stamp, resolved[i].tags});
    const std::vector<int64_t> ids = store.RememberAll(fresh);
    for (size_t k = 0; k < changed.size(); ++k) resolved[changed[k]].id = ids[k];
    return resolved;
}

// A dialog can only be shown on a graphical session.
bool HasDesktop() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value) return true;
    return false;
}

std::string HomeFolder() {
    for (const char* variable : {"USERPROFILE", "HOME"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    const passwd* account = ::getpwuid(::getuid());
    return account && account->pw_dir ? account->pw_dir : "/";
}

}  // namespace

void ScanMusicFolder(const std::string& folder, boost::json::array& tracks, LocalTrackStore& store,
                     const ScanLimits& limits) {
    const std::vector<FoundFile> files = FolderScan(limits).Collect(folder);
    const std::vector<ResolvedFile> resolved = Resolve(folder, files, store);
    std::vector<ListedTrack> listed;
    listed.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (resolved[i].id > 0)
            listed.push_back({OrderKey(files[i], resolved[i].tags),
                              TrackObject(LocalTrackId(resolved[i].id), files[i], resolved[i].tags)});
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ListedTrack& a, const ListedTrack& b) { return a.key < b.key; });
    for (ListedTrack& track : listed) tracks.emplace_back(std::move(track.object));
}

std::string DefaultMusicFolder() {
    const std::string profile = WithTrailingSlash(HomeFolder());
    const std::string music = profile + "Music";
    return IsDirectory(music) ? music : profile + "Downloads";
}

FolderChoice PickMusicFolder() {
    if (!HasDesktop()) return {"", false};
    const ChildResult result =
        RunChild("zenity", {"--file-selection", "--directory", "--title=Choose your Music folder"});
    if (!result.started) return {"", false};
    return {Trim(result.output), true};
}

}  // namespace media
