/*
 * Gives tests a temporary folder under /tmp and runs the engine from it as a child process. The
 * executable must be in the folder, where InstallEngine puts it, before an EngineProcess is
 * constructed, because the constructor spawns it at once. The child's output comes through one
 * pipe, which is read only while one of the wait methods runs and is collected in output_. The
 * free functions at the end find a port and read process states from /proc.
 */
#include "tests/support/program_folder.h"

#include "engine/startup_options.h"
#include "platform/file_io.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

ProgramFolder::ProgramFolder() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/orvane-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    // Path() only joins strings, so the base must carry the closing slash.
    base_ = std::string(pattern) + "/";
    std::filesystem::create_directories(base_ + "ui");
}

ProgramFolder::~ProgramFolder() {
    std::error_code error;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(base_, error);
}

void ProgramFolder::Write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    if (!WriteFileAtomic(Path(relative), content).ok) throw std::runtime_error("cannot write " + relative);
}

std::string ProgramFolder::Read(const std::string& relative) const {
    // A file that can't be read gives the same "" as an empty one.
    return ReadWholeFile(Path(relative)).value_or("");
}

void ProgramFolder::InstallEngine() const {
    std::filesystem::copy_file(ORVANE_ENGINE_PATH, Path("orvane-music"),
                               std::filesystem::copy_options::overwrite_existing);
}

EngineProcess::EngineProcess(const ProgramFolder& folder, const std::string& arguments) {
    int pipeEnds[2];
    // Both ends close on exec, but the copies made by dup2 don't inherit that flag, so the child
    // keeps the pipe only as its output and error streams.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    const std::string program = folder.Path("orvane-music");
    std::vector<std::string> words{program};
    std::istringstream split(arguments);
    // Arguments are split at white space with no quoting, so one argument can't contain a space.
    for (std::string word; split >> word;) words.push_back(word);
    std::vector<char*> argv;
    // The pointers refer into the strings of words, so words must be complete before they are
    // taken.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    outputPipe_ = pipeEnds[0];
}

EngineProcess::~EngineProcess() {
    // A negative exitCode_ means WaitForExit has not collected the child yet; killing and reaping
    // it here leaves no process or zombie behind.
    if (pid_ > 0 && exitCode_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outputPipe_ >= 0) ::close(outputPipe_);
}

void EngineProcess::ReadAvailable(int waitMs) {
    pollfd entry{outputPipe_, POLLIN, 0};
    if (::poll(&entry, 1, waitMs) <= 0) return;
    char buffer[4096];
    const ssize_t count = ::read(outputPipe_, buffer, sizeof buffer);
    if (count > 0) output_.append(buffer, static_cast<size_t>(count));
}

std::string EngineProcess::WaitForListeningLine(int waitMs) {
    static const std::string kPrefix = "[OrvaneCode] Local engine listening at ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < until) {
        const size_t at = output_.find(kPrefix);
        const size_t end = at == std::string::npos ? at : output_.find('\n', at);
        // The URL is taken only once its line feed has arrived, since a read may end in the middle
        // of the line.
        if (end != std::string::npos) {
            url_ = output_.substr(at + kPrefix.size(), end - at - kPrefix.size());
            return url_;
        }
        ReadAvailable(100);
    }
    return {};
}

// Depends on url_, which stays empty until WaitForListeningLine has succeeded.
uint16_t EngineProcess::Port() const { return ParsePortFromUrl(url_, 0); }

int EngineProcess::WaitForExit(int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by SIGKILL (9) gives 137, as a shell would report it.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            ReadAvailable(0);
            return exitCode_;
        }
        // Reading doubles as the pause between checks and empties the pipe, so a child with much
        // output doesn't block on a full pipe and fail to exit.
        ReadAvailable(20);
    }
    return -1;
}

int EngineProcess::Stop(int signalNumber, int waitMs) {
    ::kill(pid_, signalNumber);
    return WaitForExit(waitMs);
}

// Binding with port 0 lets the kernel choose a free port, getsockname reads it back, and closing
// the socket releases it for the caller.
uint16_t FreeLoopbackPort() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(descriptor);
    return ntohs(address.sin_port);
}

namespace {

// The state letter and parent of a process from /proc; false when it is gone.
bool ReadProcessStat(pid_t pid, char& state, pid_t& parent) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
    // read after the last one: "12 (a) b) S 1" gives state S and parent 1.
    const size_t close = line.rfind(')');
    return close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2;
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        pid_t parentId = 0;
        // A process that ended since the folder was listed can't be read and is skipped.
        if (ReadProcessStat(std::stoi(name), state, parentId) && parentId == parent) children.push_back(std::stoi(name));
    }
    return children;
}

bool ProcessEnded(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return !ReadProcessStat(pid, state, parent) || state == 'Z' || state == 'X';
}
