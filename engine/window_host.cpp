#include "engine/window_host.h"

#include "engine/desktop_windows.h"
#include "engine/stop_signals.h"

#include <cstdio>

namespace {
constexpr int kHeadlessStepMs = 1000;
}  // namespace

void RunHeadless(const std::string& url) {
    std::printf("[OrvaneCode] Local engine listening at %s\n", url.c_str());
    std::fflush(stdout);
    while (!WaitForStopSignal(kHeadlessStepMs)) {
    }
}

void RunWindowHost(std::string_view title, const std::string& url, int width, int height, bool headless) {
    if (!headless) {
        const std::string name(title);
        if (RunWebViewWindow(name, url, width, height)) return;
        if (RunControllerWindow(name, url)) return;
    }
    // No window could be shown (headless asked for, no desktop libraries, no display).
    RunHeadless(url);
}
