#include "workspace/core/orvane_manager.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/program_paths.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/machine_identity.h"
#include "workspace/core/orvane_threads.h"

namespace {

constexpr size_t kMinimumSyncSecretLength = 4;

}  // namespace

TOrvaneManager::TOrvaneManager(const std::string& slug, const std::string& title, const ProgramFolders& folders,
                               uint16_t port, BackgroundSteps steps)
    : AppSlug(ToLowerAscii(Trim(slug))),
      AppName(Trim(title)),
      ProgramDir(WithTrailingSlash(folders.program)),
      BaseDir(WithTrailingSlash(folders.written)),
      ProgramInstalled(folders.installed),
      Port(port),
      MachineId(ComputeMachineId(ProgramDir)),
      LanAddress(DetectLanAddress()),
      LatestVersion(kAppVersion),
      steps_(std::move(steps)) {
    EnsurePrivateFolder(BaseDir + kDataFolder);  // the documents hold secrets
    for (const char* folder : {kUpdatesFolder, kBackupsFolder}) EnsureFolder(BaseDir + folder);
    SchedulerThread = std::make_unique<TOrvaneBackupSchedulerThread>(*this);
}

TOrvaneManager::~TOrvaneManager() {
    {
        std::lock_guard guard(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    SchedulerThread.reset();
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

void TOrvaneManager::StartUpdateCheck() {
    std::lock_guard guard(oneShotMutex_);
    if (stopping_) return;
    ReapFinishedOneShots();
    oneShots_.push_back(std::make_unique<TOrvaneBgThread>(*this));
}

void TOrvaneManager::ReapFinishedOneShots() {
    oneShots_.remove_if([](const std::unique_ptr<TOrvaneBgThread>& thread) { return thread->Finished(); });
}

void TOrvaneManager::RunBackupTick() {
    if (steps_.checkBackupSchedule) steps_.checkBackupSchedule(*this);
}

bool TOrvaneManager::CloudSyncConfigured() {
    std::lock_guard guard(Lock);
    const auto settings = LoadDocument(DataPath(kIntegrationsDocument), DocumentKind::Object);
    const auto& object = settings.as_object();
    return GetBool(object, "cloudSyncEnabled", false) &&
           GetTrimmedString(object, "syncRoomCode").size() >= kMinimumSyncSecretLength &&
           GetTrimmedString(object, "syncPasskey").size() >= kMinimumSyncSecretLength;
}

void TOrvaneManager::RunBackgroundCycle() {
    {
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

    try {
        if (steps_.syncPendingTickets && !stopping_) steps_.syncPendingTickets(*this);
        if (steps_.pushCloudSync && !stopping_ && CloudSyncConfigured()) steps_.pushCloudSync(*this);
    } catch (...) {
        return;  // this cycle ends here; the next one tries again
    }
    if (steps_.checkForUpdate && !stopping_) RunUpdateStep();
}

void TOrvaneManager::RunUpdateStep() {
    {
        std::lock_guard guard(Lock);
        const bool staged = UpdateStatus == "ready_to_restart" && !PendingApplyScript.empty();
        if (staged) return;
        UpdateStatus = "checking";
        UpdateProblem.clear();
    }
    try {
        if (steps_.checkForUpdate(*this)) return;
        std::lock_guard guard(Lock);
        if (UpdateStatus != "checking") return;
        UpdateStatus = "offline";
        UpdateProblem = "The update service could not be reached. Check the internet connection.";
    } catch (...) {
        std::lock_guard guard(Lock);
        UpdateStatus = "up_to_date";
        UpdateProblem = "The update check failed. It will be tried again.";
    }
}

void TOrvaneManager::RunPendingUpdate() {
    std::string script;
    {
        std::lock_guard guard(Lock);
        script.swap(PendingApplyScript);
    }
    if (!script.empty() && FileExists(script)) StartDetached("/bin/sh", {script});
}
