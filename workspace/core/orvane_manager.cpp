/*
 * Sets up the workspace's folders and identity, runs the registered jobs and takes the background
 * threads down again. The scheduler and the one-shot threads both reach RunBackgroundCycle, where
 * the CycleRunning flag lets one cycle run at a time. Stopping rests on one flag and its signal:
 * waits end early, no further job or one-shot starts, and the destructor joins the threads while
 * the members they use still exist.
 */
#include "workspace/core/orvane_manager.h"

#include "common/text.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/program_paths.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/machine_identity.h"
#include "workspace/core/orvane_threads.h"

// Members are initialised in the order the class declares them, so ProgramDir is ready when
// MachineId is computed from it.
TOrvaneManager::TOrvaneManager(const std::string& slug, const std::string& title, const ProgramFolders& folders,
                               uint16_t port, WorkspaceJobs jobs)
    : AppSlug(ToLowerAscii(Trim(slug))),
      AppName(Trim(title)),
      ProgramDir(WithTrailingSlash(folders.program)),
      BaseDir(WithTrailingSlash(folders.written)),
      ProgramInstalled(folders.installed),
      Port(port),
      MachineId(ComputeMachineId(ProgramDir)),
      LanAddress(DetectLanAddress()),
      LatestVersion(kAppVersion),
      jobs_(std::move(jobs)) {
    EnsurePrivateFolder(BaseDir + kDataFolder);  // the documents hold secrets
    // Temporary database copies and backups are copies of the records.
    for (const char* folder : {kUpdatesFolder, kBackupsFolder}) {
        EnsurePrivateFolder(BaseDir + folder);
        TightenFilesIn(BaseDir + folder);
    }
    // Started last, because its thread uses the manager as soon as it exists.
    SchedulerThread = std::make_unique<TOrvaneBackupSchedulerThread>(*this);
}

TOrvaneManager::~TOrvaneManager() {
    {
        // Set under the mutex that waiters hold while testing the flag; otherwise a waiter between
        // its test and its sleep could miss the signal.
        std::lock_guard guard(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    SchedulerThread.reset();
    // StartUpdateCheck tests the flag under this mutex, so no thread is added once the list is
    // cleared.
    std::lock_guard guard(oneShotMutex_);
    oneShots_.clear();  // joins each: a cycle that runs is allowed to finish
}

std::string TOrvaneManager::DataPath(const std::string& fileName) const {
    return BaseDir + kDataFolder + "/" + fileName;
}

std::string TOrvaneManager::UpdatesFolder() const { return BaseDir + kUpdatesFolder + "/"; }

std::string TOrvaneManager::ApiBaseUrl() { return OutsideServiceBase(OutsideService::ProductApi); }

const char* TOrvaneManager::OsLabel() { return kOsLabel; }

bool TOrvaneManager::WaitUnlessStopping(std::chrono::milliseconds duration) {
    std::unique_lock guard(stopMutex_);
    return stopSignal_.wait_for(guard, duration, [this] { return stopping_.load(); });
}

void TOrvaneManager::WatchRestores(std::function<void()> before, std::function<void()> after) {
    beforeRestore_ = std::move(before);
    afterRestore_ = std::move(after);
}

void TOrvaneManager::RestoreRecords(const std::function<void()>& write) {
    if (beforeRestore_) beforeRestore_();
    // The destructor runs the second callback even when `write` throws. When the first callback
    // throws, neither `write` nor the second one runs.
    struct After {
        const std::function<void()>& run;
        ~After() {
            if (run) run();
        }
    } after{afterRestore_};
    write();
}

void TOrvaneManager::StartUpdateCheck() {
    std::lock_guard guard(oneShotMutex_);
    if (stopping_) return;
    // Threads that have ended are dropped here, so the list does not grow with each check.
    ReapFinishedOneShots();
    oneShots_.push_back(std::make_unique<TOrvaneBgThread>(*this));
}

void TOrvaneManager::ReapFinishedOneShots() {
    oneShots_.remove_if([](const std::unique_ptr<TOrvaneBgThread>& thread) { return thread->Finished(); });
}

void TOrvaneManager::RunJobs(WorkspaceJob::When when) {
    for (const WorkspaceJob& job : jobs_) {
        if (stopping_) return;
        if (job.when != when) continue;
        try {
            job.run(*this);
        } catch (...) {
            // The job's next run tries again.
        }
    }
}

void TOrvaneManager::RunBackgroundCycle() {
    {
        // The flag is tested and set in one hold of Lock, which is released again before the jobs
        // run.
        std::lock_guard guard(Lock);
        if (CycleRunning) return;
        CycleRunning = true;
    }
    struct CycleEnd {
        TOrvaneManager& manager;
        ~CycleEnd() {
            std::lock_guard guard(manager.Lock);
            manager.CycleRunning = false;
        }
    } cycleEnd{*this};
    RunJobs(WorkspaceJob::When::EachCycle);
}

void TOrvaneManager::RunPendingUpdate() {
    std::string script;
    {
        std::lock_guard guard(Lock);
        // The swap takes the path and empties the field in one step, so a second call finds
        // nothing to start.
        script.swap(PendingApplyScript);
    }
    if (!script.empty() && FileExists(script)) StartDetached("/bin/sh", {script});
}
