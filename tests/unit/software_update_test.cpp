/*
 * Checks the pieces of a software update: comparing version texts, quoting words for the shell,
 * and the script that swaps the program file. The script tests put small shell scripts in the
 * place of the old and new programs. Each of these writes its name and arguments to a log, so the
 * log shows which program was started in the end.
 */
#include "tests/support/program_folder.h"
#include "workspace/net/apply_script.h"
#include "workspace/net/update_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(SoftwareUpdate, VersionsCompareByTheirFirstThreeNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing numbers count as zero, so 1.2 equals 1.2.0, and a fourth number is ignored. Numbers
    // compare by value, not as text: 1.10.0 is above 1.2.0 because 10 is more than 2.
    const Case cases[] = {
        {"v1.2.0", "1.2.0", 0}, {"1.2", "1.2.0", 0},     {"1.2.0.9", "1.2.0", 0}, {" V1.2.0 ", "1.2.0", 0},
        {"1.10.0", "1.2.0", 1}, {"2", "1.2.0", 1},        {"1.1.9", "1.2.0", -1},  {"1.2.1", "1.2.0", 1},
        {"x.y", "1.2.0", -1},   {"1 3 0", "1.2.0", 1},    {"", "0.0.0", 0},        {"1.2.0-beta", "1.2.0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SoftwareUpdate, ShellQuotingKeepsEveryCharacterLiteral) {
    ProgramFolder folder;
    const std::string tricky = "it's $(touch " + folder.Path("pwned") + ") `id` ; \"x\" \\ $HOME *";
    const std::string script = "printf '%s' " + ShellQuote(tricky) + " > " + ShellQuote(folder.Path("out"));
    // The script is quoted a second time for the shell that std::system starts, so words already
    // quoted must survive being quoted again.
    ASSERT_EQ(std::system(("/bin/sh -c " + ShellQuote(script)).c_str()), 0);
    EXPECT_EQ(folder.Read("out"), tricky);
    // This file would exist if the $(touch ...) inside the text had been run.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("pwned")));
}

// Runs the apply script in a private program folder, for an engine that has already ended.
class ApplyScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Write("app/program", "#!/bin/sh\necho old \"$@\" >> '" + folder_.Path("ran.log") + "'\n");
        ::chmod(folder_.Path("app/program").c_str(), 0755);
    }

    void Stage(const std::string& content) { folder_.Write("app/updates/staged.bin", content); }

    // Writes and runs the script to its end, then waits for the program it started.
    void RunScript() {
        // The script is given the number of a process that is already gone, so it has no running
        // engine to wait for.
        const pid_t ended = EndedProcess();
        folder_.Write("app/updates/apply_update.sh",
                      ApplyScriptText(ended, folder_.Path("app/program"), folder_.Path("app/updates/staged.bin"),
                                      {"--headless", "two words"}));
        ASSERT_EQ(std::system(("/bin/sh " + folder_.Path("app/updates/apply_update.sh")).c_str()), 0);
        // The program may still be starting when the script returns, so this looks for its log for
        // up to 400 times 10 ms, about 4 seconds.
        for (int i = 0; i < 400 && !std::filesystem::exists(folder_.Path("ran.log")); ++i) std::this_thread::sleep_for(10ms);
        // The shell creates the log before echo writes to it, so finding the file does not yet
        // mean that its line is there.
        std::this_thread::sleep_for(50ms);
    }

    static pid_t EndedProcess() {
        const pid_t child = ::fork();
        // _exit skips the exit handlers and buffered output the child copied from the test
        // process.
        if (child == 0) ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }

    ProgramFolder folder_;
};

TEST_F(ApplyScriptTest, ReplacesTheProgramKeepsABackupStartsTheNewOneAndDeletesItself) {
    Stage("#!/bin/sh\necho new \"$@\" >> '" + folder_.Path("ran.log") + "'\n");
    RunScript();
    EXPECT_EQ(folder_.Read("ran.log"), "new --headless two words\n");
    EXPECT_NE(folder_.Read("app/program.bak").find("echo old"), std::string::npos);
    EXPECT_NE(folder_.Read("app/program").find("echo new"), std::string::npos);
    EXPECT_EQ(::access(folder_.Path("app/program").c_str(), X_OK), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("app/updates/staged.bin")));
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("app/updates/apply_update.sh")));
}

TEST_F(ApplyScriptTest, AnUpdateThatCannotRunHereGivesWayToThePreviousProgram) {
    // The length is given because the zero bytes would otherwise end the text after 7 characters:
    // 7 + 9 zeros + 21 letters and spaces + the closing zero make 38.
    Stage(std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0not for this computer", 38));
    RunScript();
    EXPECT_EQ(folder_.Read("ran.log"), "old --headless two words\n");
    EXPECT_NE(folder_.Read("app/program").find("echo old"), std::string::npos);
}

TEST_F(ApplyScriptTest, WithoutAStagedFileTheProgramStartsAsBefore) {
    RunScript();
    EXPECT_EQ(folder_.Read("ran.log"), "old --headless two words\n");
    // A backup is made only when there is something to replace the program with.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("app/program.bak")));
}

}  // namespace
