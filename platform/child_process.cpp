#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <set>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Signals a child always starts with at their default action, whatever the engine does with them.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};
// How often a background waiter looks whether its child has ended.
constexpr auto kWaiterStep = std::chrono::milliseconds(50);

// The children the engine waits for, so that shutdown can end them all. A
// child is forgotten before it is reaped, so a process id killed through the
// registry always still belongs to our child (never to a process that reused it).
class ChildRegistry {
public:
    static ChildRegistry& Instance() {
        static auto* registry = new ChildRegistry;  // never destroyed: children may end during exit
        return *registry;
    }
    // Runs `start` (which forks) unless shutdown has begun; registers the pid it returns.
    pid_t StartRegistered(const std::function<pid_t()>& start) {
        std::lock_guard guard(lock_);
        if (stopping_) return -1;
        const pid_t pid = start();
        if (pid > 0) running_.insert(pid);
        return pid;
    }
    void Forget(pid_t pid) {
        std::lock_guard guard(lock_);
        running_.erase(pid);
    }
    void Kill(pid_t pid) {
        std::lock_guard guard(lock_);
        if (running_.count(pid) != 0) KillGroup(pid);
    }
    void KillAllAndRefuseMore() {
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (const pid_t pid : running_) KillGroup(pid);
    }
    bool Stopping() {
        std::lock_guard guard(lock_);
        return stopping_;
    }

private:
    static void KillGroup(pid_t pid) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    std::mutex lock_;
    std::set<pid_t> running_;
    bool stopping_ = false;
};

// Every child is forked by this one thread, which lives as long as the
// process: the kernel's parent-death signal follows the thread that forked,
// so a child forked by a request's own thread would die when that request ends.
class LauncherThread {
public:
    static LauncherThread& Instance() {
        static auto* launcher = new LauncherThread;  // never destroyed, like its thread
        return *launcher;
    }
    pid_t Run(const std::function<pid_t()>& work) {
        Job job{work};
        std::unique_lock guard(lock_);
        jobs_.push_back(&job);
        wake_.notify_one();
        done_.wait(guard, [&] { return job.done; });
        return job.pid;
    }

private:
    struct Job {
        const std::function<pid_t()>& work;
        pid_t pid = -1;
        bool done = false;
    };
    LauncherThread() { std::thread([this] { Loop(); }).detach(); }
    [[noreturn]] void Loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            guard.unlock();
            const pid_t pid = job->work();
            guard.lock();
            job->pid = pid;
            job->done = true;
            done_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
};

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

struct Launch {
    std::string path;  // the program, already found
    std::vector<std::string> words;
    int outputFd = -1;  // -1: /dev/null
    int errorFd = -1;   // -1: /dev/null
    uint64_t maxFileBytes = 0;
    bool dieWithEngine = true;
};

// The forked copy of a threaded process makes only system calls until exec.
// The parent-death signal is set first; when the engine died before that, the
// child is already orphaned (its parent is no longer the engine) and gives up.
// With a file limit SIGXFSZ stays blocked, so a write past the limit fails
// with EFBIG (the program reports a write error) instead of killing it with a
// core dump.
[[noreturn]] void BecomeChild(const Launch& launch, char* const* argv, pid_t engine, int nullInput, int nullOutput,
                              int execFailure) {
    if (launch.dieWithEngine) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != engine) ::_exit(127);
    }
    ::setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signalNumber : kDefaultSignals) ::sigaction(signalNumber, &defaults, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    if (launch.maxFileBytes > 0) {
        sigaddset(&mask, SIGXFSZ);
        const rlimit limit{static_cast<rlim_t>(launch.maxFileBytes), static_cast<rlim_t>(launch.maxFileBytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::dup2(nullInput, 0);
    ::dup2(launch.outputFd >= 0 ? launch.outputFd : nullOutput, 1);
    ::dup2(launch.errorFd >= 0 ? launch.errorFd : nullOutput, 2);
    ::execve(launch.path.c_str(), argv, environ);
    const int reason = errno;
    [[maybe_unused]] const ssize_t written = ::write(execFailure, &reason, sizeof reason);
    ::_exit(127);
}

// Forks on the launcher thread and waits until the child has run its program
// (or failed to). A registered child is refused once shutdown has begun.
pid_t ForkAndExec(Launch launch, const std::string& program, std::string& error) {
    std::vector<char*> argv = ArgumentVector(launch.words);
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int nullOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int execFailure[2] = {-1, -1};
    if (nullInput < 0 || nullOutput < 0 || ::pipe2(execFailure, O_CLOEXEC) != 0) {
        error = "Could not start " + program + ": " + std::strerror(errno);
        if (nullInput >= 0) ::close(nullInput);
        if (nullOutput >= 0) ::close(nullOutput);
        return -1;
    }
    const pid_t engine = ::getpid();
    int forkError = 0;
    const std::function<pid_t()> fork = [&]() -> pid_t {
        const pid_t pid = ::fork();
        if (pid == 0) BecomeChild(launch, argv.data(), engine, nullInput, nullOutput, execFailure[1]);
        forkError = errno;
        return pid;
    };
    bool refused = false;
    const pid_t pid = LauncherThread::Instance().Run([&]() -> pid_t {
        if (!launch.dieWithEngine) return fork();
        const pid_t started = ChildRegistry::Instance().StartRegistered(fork);
        refused = started < 0 && forkError == 0;
        return started;
    });
    ::close(execFailure[1]);
    ::close(nullInput);
    ::close(nullOutput);
    int reason = 0;
    const bool execFailed = pid > 0 && ::read(execFailure[0], &reason, sizeof reason) == sizeof reason;
    ::close(execFailure[0]);
    if (pid > 0 && !execFailed) return pid;
    if (execFailed) {
        ChildRegistry::Instance().Forget(pid);
        ::waitpid(pid, nullptr, 0);
    }
    const std::string why = refused ? "the engine is shutting down" : std::strerror(execFailed ? reason : forkError);
    error = "Could not start " + program + ": " + why;
    return -1;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int outputFd, int errorFd,
            uint64_t maxFileBytes, std::string& error, bool dieWithEngine = true) {
    Launch launch;
    launch.path = program.find('/') == std::string::npos ? FindOnPath(program) : program;
    if (launch.path.empty() || ::access(launch.path.c_str(), X_OK) != 0) {
        error = "Could not start " + program + ": " + std::strerror(launch.path.empty() ? ENOENT : errno);
        return -1;
    }
    launch.words.reserve(arguments.size() + 1);
    launch.words.push_back(program);
    launch.words.insert(launch.words.end(), arguments.begin(), arguments.end());
    launch.outputFd = outputFd;
    launch.errorFd = errorFd;
    launch.maxFileBytes = maxFileBytes;
    launch.dieWithEngine = dieWithEngine;
    return ForkAndExec(std::move(launch), program, error);
}

// True once the child has ended; it stays unreaped (and its pid ours) until Reap.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

// Forgets a registered child, then collects its status.
int Reap(pid_t pid) {
    ChildRegistry::Instance().Forget(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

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
    bool killed = false;
    while (!HasEnded(pid)) {
        int waitMs = 50;
        if (limited && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ChildRegistry::Instance().Kill(pid);
                result.timedOut = killed = true;
                continue;
            }
            waitMs = static_cast<int>(std::min<long long>(left, waitMs));
        }
        if (pipeOpen) {
            pollfd entry{pipeEnds[0], POLLIN, 0};
            ::poll(&entry, 1, waitMs);
            pipeOpen = DrainPipe(pipeEnds[0], result, options.maxOutputBytes);
            if (result.outputCapped && options.stopAtOutputCap && !killed) {
                ChildRegistry::Instance().Kill(pid);
                killed = true;
            }
        } else {
            ::usleep(static_cast<useconds_t>(std::min(waitMs, 10)) * 1000);
        }
    }
    const int status = Reap(pid);
    if (capture) {
        DrainPipe(pipeEnds[0], result, options.maxOutputBytes);
        ::close(pipeEnds[0]);
    }
    result.exitCode = result.timedOut ? -1 : ExitCodeOf(status);
    return result;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string* startError, uint64_t maxFileBytes,
                                                  std::chrono::milliseconds timeLimit) {
    std::string error;
    const pid_t pid = Spawn(program, arguments, -1, -1, maxFileBytes, error);
    if (pid < 0) {
        if (startError) *startError = error;
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
    child->waiter_ = std::thread([process = child.get(), timeLimit] { process->WaitInBackground(timeLimit); });
    return child;
}

ChildProcess::~ChildProcess() {
    Terminate();
    waiter_.join();
}

void ChildProcess::WaitInBackground(std::chrono::milliseconds timeLimit) {
    const bool limited = timeLimit.count() > 0;
    const auto deadline = Clock::now() + timeLimit;
    std::unique_lock guard(lock_);
    while (!HasEnded(pid_)) {
        if (limited && Clock::now() >= deadline) ChildRegistry::Instance().Kill(pid_);
        changed_.wait_for(guard, kWaiterStep, [&] { return wake_; });
        wake_ = false;
    }
    exitCode_ = ExitCodeOf(Reap(pid_));
    reaped_ = true;
    changed_.notify_all();
}

bool ChildProcess::IsRunning() {
    std::lock_guard guard(lock_);
    return !reaped_;
}

void ChildProcess::Terminate() {
    {
        std::lock_guard guard(lock_);
        if (reaped_) return;
        ChildRegistry::Instance().Kill(pid_);
        wake_ = true;
        changed_.notify_all();
    }
    Wait();
}

int ChildProcess::Wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return reaped_; });
    return exitCode_;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* startError) {
    std::string error;
    const pid_t pid = Spawn(program, arguments, -1, -1, 0, error, false);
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

void StopAllChildren() { ChildRegistry::Instance().KillAllAndRefuseMore(); }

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
