// The local library scan against plain loops over the same files, measured in
// the same run: a first scan of 800 tagged files against a loop that walks the
// tree and reads the same tags with TagLib, and a rescan of the unchanged
// folder against a loop that only lists the tree and stats each file.
#include "bench/bench_timing.h"
#include "media/local_library.h"
#include "tests/support/program_folder.h"
#include "tests/support/tagged_files.h"

#include <boost/json/parse.hpp>
#include <taglib/fileref.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kFiles = 800;
constexpr int kRuns = 5;
constexpr int kRescansPerRun = 5;  // short enough that one busy moment of the machine sways a single one
constexpr double kFirstScanGoal = 2.0;  // first scan / TagLib loop, at most
constexpr double kRescanGoal = 1.3;     // rescan / listing and stat loop, at most

// 800 files in 40 album folders: ID3v2.4 .mp3 files with a cover and FLAC files with Vorbis comments.
void BuildTaggedTree(const std::string& root) {
    const std::string mp3 = tagged::MpegFrames(200);
    const std::string flac = tagged::FlacStream();
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = root + "Artist " + std::to_string(i / 100) + "/Album " + std::to_string(i / 20 % 5);
        if (i % 20 == 0) std::filesystem::create_directories(folder);
        const tagged::Fields fields{"Track number " + std::to_string(i) + " with a longer title",
                                    "Artist " + std::to_string(i / 100), "Album " + std::to_string(i / 20), i % 2 == 0};
        const std::string path = folder + "/track" + std::to_string(i) + (i % 4 == 3 ? ".flac" : ".mp3");
        std::ofstream(path, std::ios::binary) << (i % 4 == 3 ? flac : mp3);
        if (i % 4 == 3) tagged::TagFlac(path, fields);
        else tagged::TagMp3(path, fields, 4, TagLib::String::UTF8);
    }
}

template <typename OnFile>
void Walk(const std::string& folder, const OnFile& onFile) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const std::string full = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR) Walk(full, onFile);
        else onFile(full);
    }
    ::closedir(listing);
}

size_t TagLibLoop(const std::string& root) {
    size_t characters = 0;
    Walk(root, [&](const std::string& path) {
        const TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
        if (file.isNull() || !file.tag()) return;
        characters += file.tag()->title().size() + file.tag()->artist().size() + file.tag()->album().size();
        if (file.audioProperties()) characters += file.audioProperties()->lengthInMilliseconds() > 0;
    });
    return characters;
}

size_t StatLoop(const std::string& root) {
    size_t bytes = 0;
    Walk(root, [&](const std::string& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) bytes += static_cast<size_t>(info.st_size);
    });
    return bytes;
}

// The answer text the scan route sends, checked outside the timed part.
void CheckAnswer(const std::string& answer) {
    const boost::json::value parsed = boost::json::parse(answer);
    const boost::json::array& tracks = parsed.at("tracks").as_array();
    if (tracks.size() != kFiles) throw std::runtime_error("the scan found " + std::to_string(tracks.size()) + " tracks");
}

}  // namespace

int main() {
    try {
        ProgramFolder folder;
        const std::string root = folder.Path("Music");
        BuildTaggedTree(root + "/");
        size_t sink = 0;

        // Alternating runs, each first scan into a new database and followed by
        // rescans of the unchanged folder, so both sides see the same machine.
        std::vector<double> firstScans, tagLoops, rescans, statLoops;
        TagLibLoop(root);
        for (int run = 0; run < kRuns; ++run) {
            const std::string database = folder.Path("state" + std::to_string(run) + ".sqlite3");
            media::LocalTrackStore store(database);
            media::ScanAnswerCache answers;
            std::string first, again;
            const auto scan = [&](std::string& answer) { answer = media::ScanFolderAnswer(root, store, answers, {4, kFiles}); };
            tagLoops.push_back(Milliseconds([&] { sink += TagLibLoop(root); }));
            firstScans.push_back(Milliseconds([&] { scan(first); }));
            CheckAnswer(first);
            for (int rescan = 0; rescan < kRescansPerRun; ++rescan) {
                statLoops.push_back(Milliseconds([&] { sink += StatLoop(root); }));
                rescans.push_back(Milliseconds([&] { scan(again); }));
                if (again != first) throw std::runtime_error("the rescan answered differently");
            }
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        bool ok = Report("first scan of 800 tagged files", median(firstScans), median(tagLoops), kFirstScanGoal);
        ok = Report("rescan of the unchanged folder", median(rescans), median(statLoops), kRescanGoal) && ok;
        std::printf("(checksum %zu)\n", sink);
        return ok ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "local tags benchmark failed: %s\n", failure.what());
        return 2;
    }
}
