#include "engine/desktop_windows.h"

#include "engine/stop_signals.h"
#include "platform/file_io.h"
#include "platform/program_paths.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using WebViewEntry = int (*)(const char*, const char*, int, int, const char*, const char*);
using ControllerEntry = int (*)(const char*, const char*, const char*);
using CloseEntry = void (*)();

constexpr int kSignalPollMs = 200;

std::string FirstIconIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".ico" && entry.is_regular_file(error)) names.push_back(entry.path().filename());
    }
    if (names.empty()) return {};
    return folder + *std::min_element(names.begin(), names.end());
}

// A companion library kept loaded for the call. RTLD_NODELETE keeps the code
// mapped after dlclose: toolkits register exit handlers and threads that must
// not outlive their code.
class CompanionLibrary {
public:
    explicit CompanionLibrary(const std::string& path) {
        if (FileExists(path)) handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    ~CompanionLibrary() {
        if (handle_) ::dlclose(handle_);
    }
    CompanionLibrary(const CompanionLibrary&) = delete;
    CompanionLibrary& operator=(const CompanionLibrary&) = delete;
    template <typename Function>
    Function Find(const char* name) const {
        return handle_ ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_ = nullptr;
};

// While a window is open the main thread is inside the toolkit's loop: a
// second thread takes Ctrl-C and SIGTERM and asks the library to close its
// window, so the orderly shutdown follows as after a close by the user.
class StopSignalsCloseWindow {
public:
    explicit StopSignalsCloseWindow(CloseEntry close) {
        if (!close) return;
        watcher_ = std::thread([this, close] {
            while (!done_.load()) {
                if (WaitForStopSignal(kSignalPollMs)) {
                    stopped_.store(true);
                    close();
                    return;
                }
            }
        });
    }
    ~StopSignalsCloseWindow() { Finish(); }
    // Ends the watch; true when a stop signal came meanwhile (the signal is taken).
    bool Finish() {
        done_.store(true);
        if (watcher_.joinable()) watcher_.join();
        return stopped_.load();
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> stopped_{false};
    std::thread watcher_;
};

}  // namespace

std::string FindAppIcon(const std::string& baseFolder) {
    for (const char* name : {"ui/app-icon.png", "ui/app-icon.ico"}) {
        if (FileExists(baseFolder + name)) return baseFolder + name;
    }
    std::string found = FirstIconIn(baseFolder);
    return found.empty() ? FirstIconIn(baseFolder + "ui/") : found;
}

bool RunWebViewWindow(const std::string& title, const std::string& url, int width, int height) {
    const ProgramFolders folders = LocateProgramFolders(ExecutableFolder());
    const CompanionLibrary library(folders.program + "orvane_webview.so");
    const auto run = library.Find<WebViewEntry>("orvane_run_webview2");
    if (!run) return false;
    const std::string icon = FindAppIcon(folders.program);
    StopSignalsCloseWindow closer(library.Find<CloseEntry>("orvane_close_window"));
    // The window keeps its browsing data under "data/" of the folder the engine writes to.
    const bool ran = run(title.c_str(), url.c_str(), width, height, folders.written.c_str(), icon.c_str()) == 1;
    return closer.Finish() || ran;  // asked to stop: no further window
}

bool RunControllerWindow(const std::string& title, const std::string& url) {
    const std::string base = ExecutableFolder();
    const CompanionLibrary library(base + "orvane_desktop.so");
    const auto run = library.Find<ControllerEntry>("orvane_run_controller");
    if (!run) return false;
    const std::string icon = FindAppIcon(base);
    StopSignalsCloseWindow closer(library.Find<CloseEntry>("orvane_close_window"));
    const bool ran = run(title.c_str(), url.c_str(), icon.c_str()) == 1;
    return closer.Finish() || ran;  // asked to stop: no headless wait
}
