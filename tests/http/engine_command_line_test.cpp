/*
 * Runs the installed program with different arguments and checks its exit code and what it prints.
 * The first test lets a shell run it to the end with its streams sent to files; the second keeps
 * it running and stops it with SIGTERM.
 */
#include "platform/file_io.h"
#include "tests/support/program_folder.h"
#include "workspace/core/app_identity.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Finished {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the installed engine with the arguments and its two output streams kept apart.
Finished RunEngine(const ProgramFolder& folder, const std::string& arguments) {
    // The paths are quoted against spaces, but the arguments are not, so the shell splits
    // "--headless --no-such-option" into two.
    const std::string command = "'" + folder.Path("orvane-music") + "' " + arguments + " >'" +
                                folder.Path("out.txt") + "' 2>'" + folder.Path("err.txt") + "' </dev/null";
    // This is a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
    // WEXITSTATUS turns it back into 2.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.Read("out.txt"), folder.Read("err.txt")};
}

}  // namespace

TEST(EngineCommandLine, HelpAndVersionPrintAndEndWhileOtherArgumentsAreRefused) {
    ProgramFolder folder;
    folder.InstallEngine();
    const struct {
        const char* arguments;
        int exitCode;
        const char* out;  // what standard output must hold ("" for nothing at all)
        const char* err;
    } cases[] = {
        {"--help", 0, "Usage: orvane-music [--headless] [--help] [--version]\n", ""},
        {"--version", 0, "orvane-music ", ""},
        {"--headless --no-such-option", 2, "", "Usage: orvane-music"},
        {"some-file.mp3", 2, "", "unknown option 'some-file.mp3'"},
    };
    for (const auto& c : cases) {
        const Finished run = RunEngine(folder, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        // rfind from position 0 tests only the beginning, while the error text may stand anywhere.
        if (*c.out) EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.arguments << ": " << run.out;
        else EXPECT_EQ(run.out, "") << c.arguments;
        if (*c.err) EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
        else EXPECT_EQ(run.err, "") << c.arguments;
    }
    // The table checks just the start of this line; here it must match in full.
    EXPECT_EQ(RunEngine(folder, "--version").out, std::string("orvane-music ") + kAppVersion + "\n");
    // Nothing was started or written.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("data")));
}

TEST(EngineCommandLine, TheListeningLineCarriesNoTerminalCodesWhenPiped) {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/music_seed.json", "[]");
    EngineProcess engine(folder, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    EXPECT_EQ(engine.Stop(SIGTERM), 0);
    // Looked at after the stop, so the messages of the shutdown are covered as well.
    EXPECT_EQ(engine.Output().find('\x1b'), std::string::npos) << engine.Output();
}
