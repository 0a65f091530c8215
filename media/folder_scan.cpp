#include "media/folder_scan.h"

#include "common/text.h"
#include "media/media_names.h"
#include "platform/program_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace media {

namespace {

constexpr std::string_view kLibraryLabel = "Music Library";

std::string FolderLabel(const std::string& folderWithSlash) {
    std::string_view name(folderWithSlash);
    name.remove_suffix(1);
    name = name.substr(name.rfind('/') + 1);
    return name.empty() ? std::string(kLibraryLabel) : std::string(name);
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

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
    return {ScanEntry::Kind::Track, std::move(path), StampOf(info)};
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
// The entry is examined relative to its open folder (`folderFd`), which
// spares the system a lookup of the whole path for every file.
ScanEntry Examine(int folderFd, const dirent& entry, std::string full, bool audioName) {
    if (entry.d_type == DT_DIR) return {ScanEntry::Kind::Folder, std::move(full), {}};
    if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return {};
    struct stat info {};
    if (::fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISDIR(info.st_mode)) return {ScanEntry::Kind::Folder, std::move(full), {}};
    if (S_ISLNK(info.st_mode)) {
        ScanEntry linked = ExamineLink(full);
        return linked.kind == ScanEntry::Kind::Track && !audioName ? ScanEntry{} : linked;
    }
    return audioName && S_ISREG(info.st_mode) ? TrackEntry(std::move(full), info) : ScanEntry{};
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
        const std::string dir = WithTrailingSlash(folder);
        std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(dir.c_str()));
        if (!listing) return;  // an unreadable folder is skipped
        // A folder already open further up (reached again through a link) is a loop.
        struct stat self {};
        if (::fstat(::dirfd(listing.get()), &self) != 0) return;
        const FolderId id{self.st_dev, self.st_ino};
        if (std::find(openFolders_.begin(), openFolders_.end(), id) != openFolders_.end()) return;
        openFolders_.push_back(id);
        VisitEntries(*listing, dir, depth);
        openFolders_.pop_back();
    }

    void VisitEntries(DIR& listing, const std::string& dir, int depth) {
        const std::string label = FolderLabel(dir);
        const int folderFd = ::dirfd(&listing);
        std::string full = dir;
        while (const dirent* entry = ::readdir(&listing)) {
            const std::string_view name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            const std::string extension = LowerExtension(name);
            const bool audioName = IsAudioExtension(extension);
            const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (!audioName && !maybeFolder) continue;
            full.resize(dir.size());
            full += name;
            ScanEntry found = Examine(folderFd, *entry, full, audioName);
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
    std::vector<FolderId> openFolders_;  // the folders from the top down to the one being listed
};

}  // namespace

std::vector<FoundFile> FindMusicFiles(const std::string& folder, const ScanLimits& limits) {
    return FolderScan(limits).Collect(folder);
}

}  // namespace media
