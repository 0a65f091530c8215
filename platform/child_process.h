#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Child programs, always started with an argument vector (never through a
// shell), with standard input from /dev/null, their own process group, and
// default signal handling whatever the engine itself blocks or ignores.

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
// It is always reaped: Terminate() or the destructor kills a child that still runs.
// `maxFileBytes` (0: none) bounds every file it writes, as in ChildOptions.
class ChildProcess {
public:
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                               std::string* startError = nullptr, uint64_t maxFileBytes = 0);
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
    void Reaped(int status);
    pid_t pid_;
    bool reaped_ = false;
    int exitCode_ = -1;
};

// Starts a child the engine neither waits for nor stops (a browser, an update
// script): it outlives the engine, and a background waiter reaps it when it ends.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   std::string* startError = nullptr);

// The full path of a program on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name);
