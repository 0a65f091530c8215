#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Signals a child always starts with at their default action, whatever the engine does with them.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup(int outputFd, int errorFd) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
        else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signalNumber : kDefaultSignals) sigaddset(&defaults, signalNumber);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// posix_spawn cannot give the child a resource limit, so a child whose files
// are bounded is forked; between fork and exec it makes only system calls that
// are safe in a forked copy of a threaded process. SIGXFSZ stays blocked, so a
// write past the limit fails with EFBIG (the program reports a write error)
// instead of killing it with a core dump.
pid_t SpawnWithFileLimit(const std::string& program, std::vector<std::string> words, int outputFd, int errorFd,
                         uint64_t maxFileBytes, std::string& error) {
    const std::string path = program.find('/') == std::string::npos ? FindOnPath(program) : program;
    if (path.empty() || ::access(path.c_str(), X_OK) != 0) {
        error = "Could not start " + program + ": " + std::strerror(path.empty() ? ENOENT : errno);
        return -1;
    }
    std::vector<char*> argv = ArgumentVector(words);
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int nullOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int execFailure[2];
    if (nullInput < 0 || nullOutput < 0 || ::pipe2(execFailure, O_CLOEXEC) != 0) {
        error = "Could not start " + program + ": " + std::strerror(errno);
        if (nullInput >= 0) ::close(nullInput);
        if (nullOutput >= 0) ::close(nullOutput);
        return -1;
    }
    sigset_t onlyFileSize;
    sigemptyset(&onlyFileSize);
    sigaddset(&onlyFileSize, SIGXFSZ);
    const rlimit limit{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (const int signalNumber : kDefaultSignals) ::sigaction(signalNumber, &defaults, nullptr);
        ::sigprocmask(SIG_SETMASK, &onlyFileSize, nullptr);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::dup2(nullInput, 0);
        ::dup2(outputFd >= 0 ? outputFd : nullOutput, 1);
        ::dup2(errorFd >= 0 ? errorFd : nullOutput, 2);
        ::execve(path.c_str(), argv.data(), environ);
        const int reason = errno;
        [[maybe_unused]] const ssize_t written = ::write(execFailure[1], &reason, sizeof reason);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(execFailure[1]);
    ::close(nullInput);
    ::close(nullOutput);
    int reason = 0;
    const bool execFailed = pid > 0 && ::read(execFailure[0], &reason, sizeof reason) == sizeof reason;
    ::close(execFailure[0]);
    if (pid < 0 || execFailed) {
        if (execFailed) ::waitpid(pid, nullptr, 0);
        error = "Could not start " + program + ": " + std::strerror(pid < 0 ? forkError : reason);
        return -1;
    }
    return pid;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int outputFd, int errorFd,
            uint64_t maxFileBytes, std::string& error) {
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    if (maxFileBytes > 0) return SpawnWithFileLimit(program, std::move(words), outputFd, errorFd, maxFileBytes, error);
    std::vector<char*> argv = ArgumentVector(words);

    SpawnSetup setup(outputFd, errorFd);
    pid_t pid = -1;
    const int failed = program.find('/') == std::string::npos
                           ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                           : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (failed) {
        error = "Could not start " + program + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

void KillGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Appends up to the cap (0: none); true when bytes had to be dropped.
bool AppendCapped(std::string& output, const char* data, size_t size, size_t cap) {
    if (cap == 0) {
        output.append(data, size);
        return false;
    }
    const size_t room = output.size() < cap ? cap - output.size() : 0;
    output.append(data, std::min(size, room));
    return size > room;
}

// Reads whatever is waiting without blocking; false once the pipe is closed.
bool DrainPipe(int fd, ChildResult& result, size_t cap) {
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            if (AppendCapped(result.output, buffer, static_cast<size_t>(count), cap)) result.outputCapped = true;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0 && errno == EAGAIN;
    }
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
    ChildResult result;
    int pipeEnds[2] = {-1, -1};
    const bool capture = options.output != ChildOutput::Discard;
    if (capture && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        return result;
    }
    // Only our end is non-blocking: the child writes as any program expects to.
    if (capture) ::fcntl(pipeEnds[0], F_SETFL, ::fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    const int errorFd = options.output == ChildOutput::CaptureWithErrors ? pipeEnds[1] : -1;
    const pid_t pid =
        Spawn(program, arguments, capture ? pipeEnds[1] : -1, errorFd, options.maxFileBytes, result.startError);
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    if (pid < 0) {
        if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
        return result;
    }
    result.started = true;

    const bool limited = options.timeLimit.count() > 0;
    const auto deadline = Clock::now() + options.timeLimit;
    bool pipeOpen = capture;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        int waitMs = 50;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                KillGroup(pid);
                ::waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            waitMs = static_cast<int>(std::min<long long>(left, waitMs));
        }
        if (pipeOpen) {
            pollfd entry{pipeEnds[0], POLLIN, 0};
            ::poll(&entry, 1, waitMs);
            pipeOpen = DrainPipe(pipeEnds[0], result, options.maxOutputBytes);
            if (result.outputCapped && options.stopAtOutputCap) {
                KillGroup(pid);
                ::waitpid(pid, &status, 0);
                break;
            }
        } else {
            ::usleep(static_cast<useconds_t>(std::min(waitMs, 10)) * 1000);
        }
    }
    if (capture) {
        DrainPipe(pipeEnds[0], result, options.maxOutputBytes);
        ::close(pipeEnds[0]);
    }
    result.exitCode = result.timedOut ? -1 : ExitCodeOf(status);
    return result;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string* startError, uint64_t maxFileBytes) {
    std::string error;
    const pid_t pid = Spawn(program, arguments, -1, -1, maxFileBytes, error);
    if (pid < 0) {
        if (startError) *startError = error;
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() { Terminate(); }

void ChildProcess::Reaped(int status) {
    reaped_ = true;
    exitCode_ = ExitCodeOf(status);
}

bool ChildProcess::IsRunning() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        Reaped(status);
        return false;
    }
    return true;
}

void ChildProcess::Terminate() {
    if (!IsRunning()) return;
    KillGroup(pid_);
    Wait();
}

int ChildProcess::Wait() {
    if (!reaped_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        Reaped(status);
    }
    return exitCode_;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* startError) {
    std::string error;
    const pid_t pid = Spawn(program, arguments, -1, -1, 0, error);
    if (pid < 0) {
        if (startError) *startError = error;
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string FindOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}
