#include "media/local_library.h"

#include "common/text.h"
#include "media/media_names.h"
#include "platform/child_process.h"
#include "platform/program_paths.h"

#include <boost/json/object.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

namespace media {

namespace {

constexpr std::string_view kLibraryLabel = "Music Library";
constexpr size_t kTagBytes = 128;

// A tag field: up to its first zero byte, control bytes dropped, trimmed.
std::string TagField(std::string_view field) {
    field = field.substr(0, field.find('\0'));
    std::string text;
    for (const char c : field)
        if (static_cast<unsigned char>(c) >= 32) text.push_back(c);
    return Latin1ToUtf8(TrimView(text));
}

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
TrackNames NamesFor(const std::string& path, std::string_view fileName, const std::string& label) {
    const Id3v1Tags tags = ReadId3v1Tags(path);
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

boost::json::object TrackObject(const std::string& id, TrackNames names, const std::string& label,
                                std::string_view fileName, uint64_t size, std::string_view extension) {
    boost::json::object track;
    track["id"] = id;
    track["title"] = std::move(names.title);
    track["artist"] = std::move(names.artist);
    track["album"] = std::move(names.album);
    track["folder"] = label;
    track["fileName"] = fileName;
    track["sizeBytes"] = size;
    track["ext"] = extension.substr(1);
    track["localUrl"] = "/api/media/local/" + id;
    track["source"] = "device";
    return track;
}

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
    uint64_t size = 0;
};

ScanEntry TrackEntry(std::string path, const struct stat& info) {
    return {ScanEntry::Kind::Track, std::move(path), static_cast<uint64_t>(info.st_size)};
}

ScanEntry ExamineLink(const std::string& full) {
    struct stat target {};
    if (::stat(full.c_str(), &target) != 0) return {};  // dangling, or a loop of links
    if (S_ISDIR(target.st_mode)) return {ScanEntry::Kind::Folder, full};
    if (!S_ISREG(target.st_mode)) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(full.c_str(), nullptr), &std::free);
    if (!resolved || !IsAudioExtension(LowerExtension(resolved.get()))) return {};
    return TrackEntry(resolved.get(), target);
}

// Called for names with an audio extension, and for every folder candidate.
ScanEntry Examine(const dirent& entry, const std::string& full, bool audioName) {
    if (entry.d_type == DT_DIR) return {ScanEntry::Kind::Folder, full};
    if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return {};
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) return {};
    if (S_ISDIR(info.st_mode)) return {ScanEntry::Kind::Folder, full};
    if (S_ISLNK(info.st_mode)) {
        ScanEntry linked = ExamineLink(full);
        return linked.kind == ScanEntry::Kind::Track && !audioName ? ScanEntry{} : linked;
    }
    return audioName && S_ISREG(info.st_mode) ? TrackEntry(full, info) : ScanEntry{};
}

class FolderScan {
public:
    FolderScan(boost::json::array& tracks, LocalTrackTable& table, const ScanLimits& limits)
        : tracks_(tracks), table_(table), limits_(limits) {}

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

private:
    using FolderId = std::pair<dev_t, ino_t>;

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
            const ScanEntry found = Examine(*entry, dir + std::string(name), audioName);
            if (found.kind == ScanEntry::Kind::Folder) {
                Visit(found.path, depth + 1);
                continue;
            }
            if (found.kind != ScanEntry::Kind::Track) continue;
            if (Full()) break;
            AddTrack(found.path, name, label, found.size, extension);
        }
    }

    bool Full() const { return static_cast<int>(tracks_.size()) >= limits_.maxTracks + startCount_; }

    void AddTrack(const std::string& full, std::string_view name, const std::string& label, uint64_t size,
                  std::string_view extension) {
        const std::string id = table_.Add(full);
        tracks_.emplace_back(TrackObject(id, NamesFor(full, name, label), label, name, size, extension));
    }

    boost::json::array& tracks_;
    LocalTrackTable& table_;
    const ScanLimits& limits_;
    const int startCount_ = static_cast<int>(tracks_.size());
    std::set<FolderId> openFolders_;
};

std::string HomeFolder() {
    for (const char* variable : {"USERPROFILE", "HOME"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    const passwd* account = ::getpwuid(::getuid());
    return account && account->pw_dir ? account->pw_dir : "/";
}

}  // namespace

std::string LocalTrackTable::Add(const std::string& path) {
    std::string id = "loc_" + std::to_string(nextId_++);
    paths_[ToLowerAscii(id)] = path;
    return id;
}

std::optional<std::string> LocalTrackTable::Find(std::string_view id) const {
    const auto found = paths_.find(ToLowerAscii(id));
    if (found == paths_.end()) return std::nullopt;
    return found->second;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

Id3v1Tags ReadId3v1Tags(const std::string& path) {
    if (LowerExtension(path) != ".mp3") return {};
    // Non-blocking, so a special file with an .mp3 name cannot hold the scan.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return {};
    Id3v1Tags tags;
    struct stat info {};
    char tag[kTagBytes];
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= static_cast<off_t>(kTagBytes) &&
        ::pread(descriptor, tag, kTagBytes, info.st_size - static_cast<off_t>(kTagBytes)) ==
            static_cast<ssize_t>(kTagBytes) &&
        std::string_view(tag, 3) == "TAG") {
        tags.title = TagField(std::string_view(tag + 3, 30));
        tags.artist = TagField(std::string_view(tag + 33, 30));
        tags.album = TagField(std::string_view(tag + 63, 30));
    }
    ::close(descriptor);
    return tags;
}

void ScanMusicFolder(const std::string& folder, boost::json::array& tracks, LocalTrackTable& table,
                     const ScanLimits& limits) {
    FolderScan(tracks, table, limits).Visit(folder, 0);
}

std::string DefaultMusicFolder() {
    const std::string profile = WithTrailingSlash(HomeFolder());
    const std::string music = profile + "Music";
    return IsDirectory(music) ? music : profile + "Downloads";
}

std::string PickMusicFolder() {
    const ChildResult result =
        RunChild("zenity", {"--file-selection", "--directory", "--title=Choose your Music folder"});
    return result.started ? Trim(result.output) : std::string();
}

}  // namespace media
