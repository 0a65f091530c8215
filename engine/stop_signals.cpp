/*
 * Blocks SIGINT and SIGTERM so that they stay pending until a thread polls for them, and ignores
 * SIGPIPE so that writing to a closed connection fails with an error instead of ending the
 * process.
 */
#include "engine/stop_signals.h"

#include <csignal>
#include <ctime>

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool WaitForStopSignal(int milliseconds) {
    const sigset_t set = StopSignals();
    // 1500 ms becomes 1 s and 500,000,000 ns.
    timespec timeout{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
    return sigtimedwait(&set, nullptr, &timeout) > 0;
}
