#include "engine/window_host.h"

#include "engine/desktop_windows.h"
#include "engine/startup_options.h"
#include "engine/stop_signals.h"
#include "platform/local_network.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {
constexpr int kProbePauseMs = 40;
constexpr int kProbePorts = 16;
constexpr int kHeadlessStepMs = 1000;
}  // namespace

std::string WaitForEngineUrl(const std::string& url, int totalMs) {
    const uint16_t port = ParsePortFromUrl(url, kProbeDefaultPort);
    for (int counted = 0; counted < totalMs; counted += kProbePauseMs) {
        for (int offset = 0; offset < kProbePorts; ++offset) {
            const int candidate = port + offset;
            if (candidate > 65535) break;
            if (CanConnectLocal(static_cast<uint16_t>(candidate))) return EngineUrl(static_cast<uint16_t>(candidate));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
    }
    return url;
}

void RunHeadless(const std::string& url) {
    std::printf("[OrvaneCode] Local engine listening at %s\n", url.c_str());
    std::fflush(stdout);
    while (!WaitForStopSignal(kHeadlessStepMs)) {
    }
}

void RunWindowHost(std::string_view title, const std::string& url, int width, int height, bool headless) {
    const std::string confirmed = WaitForEngineUrl(url, 6500);
    if (!headless) {
        const std::string name(title);
        if (RunWebViewWindow(name, confirmed, width, height)) return;
        if (RunControllerWindow(name, confirmed)) return;
    }
    // No window could be shown (headless asked for, no desktop libraries, no display).
    RunHeadless(confirmed);
}
