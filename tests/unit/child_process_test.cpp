/*
 * Runs real programs (`sh`, `head`, `sleep`, `cat`, `printf`) and checks what comes back.
 * `RunChild` waits and gathers output, exit code and failure flags into one result, while
 * `ChildProcess::Start` returns an object whose process runs on until it exits or is terminated.
 * Timing checks use bounds far from the sleeps they guard against, so a slow machine does not fail
 * them. One digest test sits among them and starts no process.
 */
#include "lib/crypto/digest.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

using namespace std::chrono_literals;

namespace {
// The steady clock cannot jump when the system time is set, so elapsed times stay valid.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
}  // namespace

TEST(RunChild, ArgumentsArePassedVerbatimWithoutAShell) {
    // A shell would split at the semicolon, run `$(...)`, strip the quotes and expand `*`. The `|`
    // in the format shows where one argument ends and the next begins.
    const ChildResult result = RunChild("printf", {"%s|%s", "a b;$(echo x) 'q'", "*"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "a b;$(echo x) 'q'|*");
}

TEST(RunChild, ErrorsAreMergedOnlyWhenAsked) {
    // One script writes to both streams and exits with 3, so each output mode below is judged on
    // the same behaviour.
    const std::vector<std::string> script = {"-c", "echo out; echo err >&2; exit 3"};
    EXPECT_EQ(RunChild("sh", script).output, "out\n");
    const ChildResult merged = RunChild("sh", script, {ChildOutput::CaptureWithErrors});
    EXPECT_EQ(merged.output, "out\nerr\n");
    EXPECT_EQ(merged.exitCode, 3);
    EXPECT_EQ(RunChild("sh", script, {ChildOutput::Discard}).output, "");
}

TEST(RunChild, LargeOutputNeverBlocksAndCanBeCapped) {
    // Three million bytes far exceed a pipe's buffer, so `head` can finish only if its output is
    // read while it runs.
    const ChildResult whole = RunChild("head", {"-c", "3000000", "/dev/zero"});
    EXPECT_EQ(whole.output.size(), 3000000u);
    ChildOptions capped;
    capped.maxOutputBytes = 1000;
    const ChildResult limited = RunChild("head", {"-c", "3000000", "/dev/zero"}, capped);
    // The result keeps 1000 bytes, yet `head` still exits with 0: the rest has to be read and
    // dropped, since closing the pipe early would make its writes fail.
    EXPECT_EQ(limited.output.size(), 1000u);
    EXPECT_EQ(limited.exitCode, 0);
}

TEST(RunChild, TheTimeLimitKillsTheWholeGroup) {
    ChildOptions options;
    options.timeLimit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    // One `sleep` runs in the background and one in the foreground. Killing just the shell would
    // leave both alive with the output pipe open.
    const ChildResult result = RunChild("sh", {"-c", "sleep 10 & sleep 10; echo never"}, options);
    EXPECT_TRUE(result.timedOut);
    // A child stopped by the limit has no exit code of its own and reports -1.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_LT(Since(start), 3s);
}

TEST(RunChild, AGrandchildHoldingThePipeDoesNotHoldTheCaller) {
    const auto start = std::chrono::steady_clock::now();
    // The shell exits right after `echo`, but the background `sleep` inherits the pipe and keeps
    // it open for 3 seconds. Waiting for end of file would overrun the 2-second bound.
    const ChildResult result = RunChild("sh", {"-c", "sleep 3 & echo hi"});
    EXPECT_EQ(result.output, "hi\n");
    EXPECT_LT(Since(start), 2s);
}

TEST(RunChild, AMissingProgramIsReportedNotRun) {
    const ChildResult result = RunChild("no-such-program-orvane", {});
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.startError.empty());
    EXPECT_EQ(FindOnPath("no-such-program-orvane"), "");
    EXPECT_NE(FindOnPath("sh"), "");
}

TEST(ChildProcess, RunsOnUntilTerminatedWithDefaultSignals) {
    // The engine blocks SIGTERM in its threads; children must not inherit that.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // A new process inherits the signal mask of the thread that starts it, so SIGTERM has to be
    // blocked at the moment of `Start`.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    auto child = ChildProcess::Start("sleep", {"30"});
    // Unblocked before the first assertion, because a failed `ASSERT` leaves the test at once and
    // the mask would stay changed for later tests.
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->IsRunning());
    ::kill(child->Pid(), SIGTERM);
    // Polls for at most 100 × 10 ms, about a second, because a signal sent with `kill` takes
    // effect asynchronously.
    for (int i = 0; i < 100 && child->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(child->IsRunning());

    auto second = ChildProcess::Start("sleep", {"30"});
    ASSERT_TRUE(second);
    const auto start = std::chrono::steady_clock::now();
    // No polling follows here: once `Terminate` returns, the child must already count as ended.
    second->Terminate();
    EXPECT_FALSE(second->IsRunning());
    EXPECT_LT(Since(start), 2s);
    EXPECT_EQ(ChildProcess::Start("no-such-program-orvane", {}), nullptr);
}

TEST(Digest, KnownAnswers) {
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("https://img.example/a.png"), Md5Hex(std::string("https://img.example/a.png")));
    // The explicit length is needed because the data starts with a zero byte; without it the
    // string would be empty.
    EXPECT_EQ(BytesToHex(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(RunChild, FilesTheChildWritesAreBounded) {
    ProgramFolder folder;
    const std::string target = folder.Path("out.bin");
    ChildOptions options;
    options.output = ChildOutput::Discard;
    options.maxFileBytes = 4096;
    // With `sh -c`, the argument after the script becomes `$0`, so the path reaches the script
    // without being pasted into its text.
    const ChildResult result = RunChild("sh", {"-c", "head -c 100000 /dev/zero > \"$0\"", target}, options);
    EXPECT_TRUE(result.started);
    EXPECT_NE(result.exitCode, 0);  // the write past the limit failed
    EXPECT_EQ(ReadWholeFile(target).value_or("").size(), 4096u);

    std::string error;
    // The last argument is the file size limit. The redirection empties the file first, so the
    // 1000 bytes found below cannot be left over from the 4096 of the first run.
    auto child = ChildProcess::Start("sh", {"-c", "head -c 100000 /dev/zero > \"$0\"", target}, &error, 1000);
    ASSERT_TRUE(child) << error;
    EXPECT_NE(child->Wait(), 0);
    EXPECT_EQ(ReadWholeFile(target).value_or("").size(), 1000u);
}

TEST(RunChild, EndlessOutputCanEndTheChildAtTheCap) {
    ChildOptions options;
    options.maxOutputBytes = 100000;
    options.stopAtOutputCap = true;
    // Without the stop this would never end.
    const ChildResult result = RunChild("cat", {"/dev/zero"}, options);
    EXPECT_TRUE(result.outputCapped);
    EXPECT_EQ(result.output.size(), 100000u);
    // Five bytes stay under the cap, so the flag must remain false even though stopping is
    // enabled.
    EXPECT_FALSE(RunChild("printf", {"short"}, options).outputCapped);
}

TEST(ChildProcess, OutlivesTheThreadThatStartedIt) {
    // A request's thread starts a recording and ends; the child must run on
    // (the parent-death signal must follow the engine, not that thread).
    std::unique_ptr<ChildProcess> child;
    // `join` makes sure the starting thread is gone, and the pointer assigned, before the child is
    // looked at.
    std::thread([&] { child = ChildProcess::Start("sleep", {"30"}); }).join();
    ASSERT_TRUE(child);
    // Leaves time for a death signal tied to the finished thread to arrive, which would otherwise
    // go unnoticed.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(child->IsRunning());
    // Signal 0 delivers nothing; it just checks that the process exists.
    EXPECT_EQ(::kill(child->Pid(), 0), 0);
}
