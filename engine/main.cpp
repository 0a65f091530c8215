#include "engine/open_file_limit.h"
#include "engine/service_parts_factory.h"
#include "engine/startup_folders.h"
#include "engine/shutdown_deadline.h"
#include "engine/startup_options.h"
#include "engine/stop_signals.h"
#include "engine/window_host.h"
#include "music/music_api_thread.h"
#include "music/music_db.h"
#include "platform/child_process.h"
#include "platform/program_paths.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The process ends within this time of being asked to, whatever is still running.
constexpr auto kShutdownGrace = std::chrono::milliseconds(2500);

void PrepareProcess(const std::string& baseFolder) {
    BlockStopSignals();  // before any thread exists, so every thread inherits the mask
    RaiseOpenFileLimit();
    // Every path the engine uses is absolute; the working folder only matters to child programs.
    [[maybe_unused]] const int changed = ::chdir(baseFolder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string baseFolder = ExecutableFolder();
    PrepareProcess(baseFolder);
    const bool headless = IsHeadlessMode(std::vector<std::string>(argv + 1, argv + argc), std::getenv("ORVANE_HEADLESS"));

    PrepareProgramFolders(baseFolder);
    Status opened;
    const std::string databasePath = baseFolder + "data/orvane_music.sqlite3";
    auto store = TMusicDB::Open(databasePath, baseFolder + "ui/music_seed.json", opened);
    if (!store) {
        std::fprintf(stderr, "[OrvaneCode] %s\n", opened.message.c_str());
        return 1;
    }

    auto service = std::make_unique<TMusicApiThread>(*store, baseFolder, kConfiguredPort,
                                                     CreateServiceParts(baseFolder, kConfiguredPort));
    service->Start();
    if (const Status listening = service->WaitUntilListening(); !listening.ok) {
        std::fprintf(stderr, "[OrvaneCode] %s\n", listening.message.c_str());
        return 1;
    }

    RunWindowHost(kWindowTitle, EngineUrl(service->Port()), kWindowWidth, kWindowHeight, headless);

    const ShutdownDeadline deadline(databasePath, kShutdownGrace);
    // Requests waiting on a child (a download, the folder dialog, a script)
    // return at once when it is killed; then open connections are cut.
    StopAllChildren();
    service->StopServer();
    service->WaitFor();
    service.reset();
    store.reset();  // folds the write-ahead log back into the database
    return 0;
}
