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
#include <optional>

namespace {

constexpr char kProgramName[] = "orvane-music";
constexpr int kUsageExitCode = 2;
// The process ends within this time of being asked to, whatever is still running.
constexpr auto kShutdownGrace = std::chrono::milliseconds(2500);

void PrepareProcess(const std::string& baseFolder) {
    BlockStopSignals();  // before any thread exists, so every thread inherits the mask
    RaiseOpenFileLimit();
    // Every path the engine uses is absolute; the working folder only matters to child programs.
    [[maybe_unused]] const int changed = ::chdir(baseFolder.c_str());
}

// Answers --help, --version and refused arguments; nothing when the engine should start.
std::optional<int> AnswerWithoutStarting(const StartupCommand& command) {
    switch (command.action) {
        case StartupAction::Run:
            return std::nullopt;
        case StartupAction::ShowHelp:
            std::fputs(HelpText(kProgramName).c_str(), stdout);
            return 0;
        case StartupAction::ShowVersion:
            std::fputs(VersionText(kProgramName).c_str(), stdout);
            return 0;
        case StartupAction::RefuseArguments:
            std::fprintf(stderr, "%s: unknown option '%s'\n", kProgramName, command.refused.c_str());
            std::fputs(UsageLine(kProgramName).c_str(), stderr);
            return kUsageExitCode;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const StartupCommand command =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::getenv("ORVANE_HEADLESS"));
    if (const auto answered = AnswerWithoutStarting(command)) return *answered;

    const ProgramFolders folders = LocateProgramFolders(ExecutableFolder());
    PrepareProcess(folders.program);
    if (!PrepareProgramFolders(folders)) return 1;
    Status opened;
    const std::string databasePath = folders.written + "data/orvane_music.sqlite3";
    auto store = TMusicDB::Open(databasePath, folders.program + "ui/music_seed.json", opened);
    if (!store) {
        std::fprintf(stderr, "[OrvaneCode] %s\n", opened.message.c_str());
        return 1;
    }

    auto service = std::make_unique<TMusicApiThread>(*store, folders.program, kConfiguredPort,
                                                     CreateServiceParts(folders, kConfiguredPort));
    service->Start();
    if (const Status listening = service->WaitUntilListening(); !listening.ok) {
        std::fprintf(stderr, "[OrvaneCode] %s\n", listening.message.c_str());
        return 1;
    }

    RunWindowHost(kWindowTitle, EngineUrl(service->Port()), kWindowWidth, kWindowHeight, command.headless);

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
