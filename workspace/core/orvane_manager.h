#pragma once

#include "common/status.h"
#include "platform/program_paths.h"
#include "workspace/core/staff_sessions.h"
#include "workspace/core/local_player.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TOrvaneManager;
class TOrvaneBgThread;
class TOrvaneBackupSchedulerThread;

// A service's periodic work, registered with the manager so that the manager
// knows no service. EveryTick jobs run on the scheduler's 20-second tick;
// EachCycle jobs run in every background cycle (1.2 s after start, then every
// third tick), in the order given. A job that throws ends only its own run.
struct WorkspaceJob {
    enum class When { EveryTick, EachCycle };
    When when;
    std::function<void(TOrvaneManager&)> run;
};
using WorkspaceJobs = std::vector<WorkspaceJob>;

enum class DocumentKind { Object, Array };

// The root of the workspace: identity, the workspace documents and the one
// lock that guards them, the update and hardware fields, the sign-in table,
// and the background threads. Services live in their own files and work on it.
class TOrvaneManager {
public:
    TOrvaneManager(const std::string& slug, const std::string& title, const ProgramFolders& folders, uint16_t port,
                   WorkspaceJobs jobs = {});
    // Stops the scheduler and waits for every one-shot thread before anything is freed.
    virtual ~TOrvaneManager();
    TOrvaneManager(const TOrvaneManager&) = delete;
    TOrvaneManager& operator=(const TOrvaneManager&) = delete;

    // Fixed at construction; read without the lock.
    const std::string AppSlug;
    const std::string AppName;
    const std::string ProgramDir;  // the executable and "ui/"; ends in "/"
    const std::string BaseDir;     // holds "data/", "updates/" and "backups/"; ends in "/"
    const bool ProgramInstalled;   // installed by a package: never replaced by the engine
    std::atomic<uint16_t> Port;  // the port the engine really listens on, once it does
    const std::string MachineId;
    const std::string LanAddress;

    // Guards the workspace documents and every field below. Re-entrant, and never
    // held during a web call or a child program.
    std::recursive_mutex Lock;
    std::string UpdateStatus = "up_to_date";
    std::string LatestVersion;
    std::string ReleaseNotes;
    std::string PendingApplyScript;
    std::string UpdateProblem;  // why the last update check did not stage anything, for the user
    std::string HardwareJson = R"({"printers":[],"modems":[]})";
    bool CycleRunning = false;
    TStaffSessions Sessions;  // sign-in tokens, in memory only
    // The player API inside this process (team sync replays); has its own lock, never taken under Lock.
    LocalPlayer Player;

    std::string DataPath(const std::string& fileName) const;
    // Where the request-body files of web calls are written.
    std::string UpdatesFolder() const;

    // A document of the expected root kind. Missing, unreadable, not JSON or of
    // another kind gives the default (built in memory, not written). Under Lock.
    boost::json::value LoadDocument(const std::string& path, DocumentKind kind,
                                    const std::function<boost::json::value()>& makeDefault = nullptr);
    // The same document without a copy, shared with the cache: for readers on
    // every request. Nothing when it is missing, unreadable or of another kind.
    std::shared_ptr<const boost::json::value> SharedDocument(const std::string& path, DocumentKind kind);
    // Replaces the file whole with the value, indented by two spaces. Under Lock.
    Status SaveDocument(const std::string& path, const boost::json::value& value);
    // Puts the entry first in an array document and drops the oldest beyond `cap`.
    Status PrependLogEntry(const std::string& path, const boost::json::object& entry, size_t cap);

    // The product web service's base address, without a trailing slash.
    static std::string ApiBaseUrl();
    static const char* OsLabel();

    // Starts a one-shot thread that runs one background cycle after 1.2 s.
    void StartUpdateCheck();
    // One background cycle (the EachCycle jobs); returns at once when another one runs.
    void RunBackgroundCycle();
    // Starts a staged update's apply script, at most once.
    void RunPendingUpdate();

    // What runs around a restore of record files (the engine's HTTP service
    // holds the state store's saves meanwhile). Set once, before serving.
    void WatchRestores(std::function<void()> before, std::function<void()> after);
    // Runs `write`, which restores record files, between the two.
    void RestoreRecords(const std::function<void()>& write);

    // True once destruction has begun; long steps check it to finish early.
    bool IsStopping() const { return stopping_; }
    // Sleeps for `duration` unless stopping; true when it was woken to stop.
    bool WaitUnlessStopping(std::chrono::milliseconds duration);

private:
    void RunJobs(WorkspaceJob::When when);
    void ReapFinishedOneShots();

    friend class TOrvaneBackupSchedulerThread;

    // Parsed documents, each kept with the identity of the file it came from
    // (device, inode, size, change time). Saves replace the file by a rename,
    // so any change gives a new identity and the file is read again. Under Lock.
    struct FileIdentity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t changeSeconds = 0, changeNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct CachedDocument {
        FileIdentity identity;
        std::shared_ptr<const boost::json::value> value;
    };
    std::map<std::string, CachedDocument> documentCache_;

    const WorkspaceJobs jobs_;
    std::function<void()> beforeRestore_;
    std::function<void()> afterRestore_;
    std::atomic<bool> stopping_{false};
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    std::mutex oneShotMutex_;
    std::list<std::unique_ptr<TOrvaneBgThread>> oneShots_;
    std::unique_ptr<TOrvaneBackupSchedulerThread> SchedulerThread;
};
