/*
 * Pairs each background job with how often it runs.
 */
#include "workspace/workspace_jobs.h"

#include "workspace/backup/backup_config.h"
#include "workspace/backup/backup_run.h"
#include "workspace/net/update_check.h"
#include "workspace/sync/cloud_sync.h"
#include "workspace/tickets/support_tickets.h"

WorkspaceJobs EngineWorkspaceJobs() {
    using When = WorkspaceJob::When;
    // The lambda supplies the second argument, reading the clock anew at every call rather than
    // once when the list is built.
    return {
        {When::EveryTick, [](TOrvaneManager& manager) { CheckBackupSchedule(manager, UnixNow()); }},
        {When::EachCycle, SyncPendingTickets},
        {When::EachCycle, PushCloudSyncInBackground},
        {When::EachCycle, CheckForUpdateInBackground},
    };
}
