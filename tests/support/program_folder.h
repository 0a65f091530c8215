#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A private program folder in /tmp, removed when the object goes away.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& Base() const { return base_; }  // ends in "/"
    std::string Path(const std::string& relative) const { return base_ + relative; }
    void Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;
    // Copies the built engine executable into the folder.
    void InstallEngine() const;

private:
    std::string base_;
};

// A running engine process started from a program folder.
class EngineProcess {
public:
    EngineProcess(const ProgramFolder& folder, const std::string& arguments = "--headless");
    ~EngineProcess();
    // The URL of the listening line, or "" when none came within the time.
    std::string WaitForListeningLine(int waitMs = 10000);
    uint16_t Port() const;
    // Sends the signal and returns the exit code (or 128 + signal), -1 on timeout.
    int Stop(int signalNumber, int waitMs = 10000);
    int WaitForExit(int waitMs);
    const std::string& Output() const { return output_; }
    pid_t Pid() const { return pid_; }

private:
    void ReadAvailable(int waitMs);
    pid_t pid_ = -1;
    int outputPipe_ = -1;
    std::string output_;
    std::string url_;
    int exitCode_ = -1;
};

uint16_t FreeLoopbackPort();

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent);
// True once the process has ended: gone, or a zombie its new parent has not reaped.
bool ProcessEnded(pid_t pid);
