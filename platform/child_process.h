#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Child programs, always started with an argument vector (never through a
// shell), with standard input from /dev/null, their own process group, and
// default signal handling whatever the engine itself blocks or ignores.
// Every child except a detached one is killed by the kernel when the engine
// dies, however it dies, and by StopAllChildren when it shuts down.

enum class ChildOutput {
    Capture,            // standard output captured, standard error discarded
    CaptureWithErrors,  // standard output and standard error captured together
    Discard,            // both discarded
};

struct ChildOptions {
    ChildOutput output = ChildOutput::Capture;
    std::chrono::milliseconds timeLimit{0};  // 0: none; when passed, the child's group is killed
    size_t maxOutputBytes = 0;               // 0: no cap; further output is read and dropped
    bool stopAtOutputCap = false;            // kill the child once its output passes the cap
    uint64_t maxFileBytes = 0;               // 0: none; larger files written by the child fail
};

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // -1 when it did not start, was killed, or ended by a signal
    std::string output;
    bool outputCapped = false;  // output went past maxOutputBytes and was cut
    std::string startError;     // why it could not be started
};

// Runs the program to its end (or the time limit), reading its output while it
// runs so a full pipe never blocks it. A `program` without "/" is looked up on PATH.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options = {});

// A child that runs on while the engine does other work, its output discarded.
// A background waiter reaps it as soon as it ends, so it never lingers as a
// zombie; Terminate() or the destructor kills a child that still runs.
// `maxFileBytes` (0: none) bounds every file it writes, as in ChildOptions;
// `timeLimit` (0: none) kills its group once passed.
class ChildProcess {
public:
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                               std::string* startError = nullptr, uint64_t maxFileBytes = 0,
                                               std::chrono::milliseconds timeLimit = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsRunning();
    void Terminate();
    // Waits for the end; the exit code, or -1 for a signal.
    int Wait();
    pid_t Pid() const { return pid_; }

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    void WaitInBackground(std::chrono::milliseconds timeLimit);
    pid_t pid_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool reaped_ = false;
    bool wake_ = false;  // Terminate asks the waiter to look again at once
    int exitCode_ = -1;
    std::thread waiter_;
};

// Starts a child the engine neither waits for nor stops (a browser, an update
// script): it outlives the engine, and a background waiter reaps it when it ends.
// Shutdown leaves it running and it may still be started during shutdown.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   std::string* startError = nullptr);

// For shutdown: kills the process group of every running child the engine
// waits for (so their callers return at once) and refuses to start such
// children from now on. Detached children are left alone.
void StopAllChildren();

// The full path of a program on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name);
