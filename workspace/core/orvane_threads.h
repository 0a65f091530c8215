#pragma once

#include "workspace/core/orvane_manager.h"

#include <atomic>
#include <thread>

// Waits 1.2 s, runs one background cycle and ends. The manager keeps it and
// joins it, so the manager is never freed under a running cycle.
class TOrvaneBgThread {
public:
    explicit TOrvaneBgThread(TOrvaneManager& manager);
    ~TOrvaneBgThread();
    TOrvaneBgThread(const TOrvaneBgThread&) = delete;
    TOrvaneBgThread& operator=(const TOrvaneBgThread&) = delete;

    bool Finished() const { return finished_; }

private:
    void Execute();
    TOrvaneManager& manager_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Every 20 s the EveryTick jobs, every third tick the background cycle, until
// the manager stops; errors of either are swallowed so the schedule keeps running.
class TOrvaneBackupSchedulerThread {
public:
    static constexpr int kSleepMs = 500;
    static constexpr int kTickMs = 20000;
    static constexpr int kTicksPerCycle = 3;

    explicit TOrvaneBackupSchedulerThread(TOrvaneManager& manager);
    ~TOrvaneBackupSchedulerThread();  // the manager has asked it to stop before
    TOrvaneBackupSchedulerThread(const TOrvaneBackupSchedulerThread&) = delete;
    TOrvaneBackupSchedulerThread& operator=(const TOrvaneBackupSchedulerThread&) = delete;

private:
    void Execute();
    TOrvaneManager& manager_;
    std::thread thread_;
};
