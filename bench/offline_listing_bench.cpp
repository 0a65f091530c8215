// The offline store's listing against a plain loop over the same folder,
// measured in the same run: listing 2,000 tagged files that have not changed
// since the last listing against a loop that lists the folder and stats each
// file. Also printed, without a goal: the listing right after one file changed
// (as while a recording grows), when every other file's tags still come from
// the track store.
#include "bench/bench_timing.h"
#include "media/offline_store.h"
#include "tests/support/program_folder.h"
#include "tests/support/tagged_files.h"

#include <boost/json/parse.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kFiles = 2000;
constexpr int kPairs = 21;
constexpr double kListingGoal = 1.3;  // listing of unchanged files / listing and stat loop, at most

void FillMediaFolder(const std::string& mediaDir) {
    std::filesystem::create_directories(mediaDir);
    const std::string first = mediaDir + "track0.mp3";
    std::ofstream(first, std::ios::binary) << tagged::MpegFrames(200);
    tagged::TagMp3(first, {"A title of ordinary length", "An Artist", "An Album"}, 4, TagLib::String::UTF8);
    for (int i = 1; i < kFiles; ++i)
        std::filesystem::copy_file(first, mediaDir + "track" + std::to_string(i) + ".mp3");
}

size_t ListAndStat(const std::string& folder) {
    size_t bytes = 0;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) throw std::runtime_error("cannot list " + folder);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        if (::stat((folder + entry->d_name).c_str(), &info) == 0) bytes += static_cast<size_t>(info.st_size);
    }
    ::closedir(listing);
    return bytes;
}

void CheckListing(const std::string& body) {
    const boost::json::value parsed = boost::json::parse(body);
    const boost::json::array& files = parsed.at("files").as_array();
    if (files.size() != kFiles) throw std::runtime_error("the listing has " + std::to_string(files.size()) + " files");
    if (!files[0].as_object().contains("title")) throw std::runtime_error("the listing shows no tags");
}

// Moves the file's time on by a second, as a write would.
void Touch(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

int main() {
    return RunBenchmark("offline listing benchmark", [] {
        ProgramFolder folder;
        const std::string mediaDir = folder.Path("data/media/");
        FillMediaFolder(mediaDir);
        media::LocalTrackStore tagCache(folder.Path("data/orvane_music.sqlite3"));
        media::ScanAnswerCache answers;
        web::Response response;
        const auto list = [&] { media::ListMediaFiles(mediaDir, tagCache, answers, response); };
        list();  // the first listing reads every file's tags
        CheckListing(response.body);

        size_t sink = 0;
        const PairedTimes unchanged = TimePairs([&] { sink += ListAndStat(mediaDir); }, list, kPairs);
        CheckListing(response.body);
        const bool ok = ReportRatio("listing 2,000 unchanged offline files", unchanged.workMs, unchanged.ratio,
                                    kListingGoal);

        int touched = 0;
        const PairedTimes oneChanged = TimePairs([&] { sink += ListAndStat(mediaDir); },
                                                 [&] {
                                                     Touch(mediaDir + "track" + std::to_string(touched++ % kFiles) + ".mp3");
                                                     list();
                                                 },
                                                 kPairs);
        CheckListing(response.body);
        std::printf("listing 2,000 offline files after one changed: %.3f ms = %.2fx baseline (no goal)\n",
                    oneChanged.workMs, oneChanged.ratio);
        std::printf("(checksum %zu)\n", sink);
        return ok ? 0 : 1;
    });
}
