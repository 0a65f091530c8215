/*
 * Runs background work on two kinds of thread: one waits once and runs a single cycle, the other
 * repeats on a schedule. Both sleep through the manager's wait, which a stop cuts short. Both
 * destructors join, and the scheduler's loop ends only on a stop, so the manager must signal it
 * before destroying that thread.
 */
#include "workspace/core/orvane_threads.h"

#include "workspace/core/orvane_manager.h"

namespace {

constexpr std::chrono::milliseconds kFirstCycleDelay{1200};

}  // namespace

// `thread_` is the last member, so `finished_` is set up before Execute can write to it.
TOrvaneBgThread::TOrvaneBgThread(TOrvaneManager& manager) : manager_(manager), thread_([this] { Execute(); }) {}

TOrvaneBgThread::~TOrvaneBgThread() {
    if (thread_.joinable()) thread_.join();
}

void TOrvaneBgThread::Execute() {
    try {
        if (!manager_.WaitUnlessStopping(kFirstCycleDelay)) manager_.RunBackgroundCycle();
    } catch (...) {
        // A failed cycle is retried by the next one.
    }
    finished_ = true;
}

TOrvaneBackupSchedulerThread::TOrvaneBackupSchedulerThread(TOrvaneManager& manager)
    : manager_(manager), thread_([this] { Execute(); }) {}

TOrvaneBackupSchedulerThread::~TOrvaneBackupSchedulerThread() {
    if (thread_.joinable()) thread_.join();
}

void TOrvaneBackupSchedulerThread::Execute() {
    int elapsedMs = 0;
    int ticks = 0;
    while (!manager_.WaitUnlessStopping(std::chrono::milliseconds(kSleepMs))) {
        elapsedMs += kSleepMs;
        // Forty sleeps of 500 ms make one 20 s tick; time spent in the jobs is not counted.
        if (elapsedMs < kTickMs) continue;
        elapsedMs = 0;
        ++ticks;
        try {
            manager_.RunJobs(WorkspaceJob::When::EveryTick);
        } catch (...) {
        }
        if (ticks < kTicksPerCycle) continue;
        ticks = 0;
        try {
            manager_.RunBackgroundCycle();
        } catch (...) {
        }
    }
}
