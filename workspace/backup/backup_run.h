#pragma once

#include "common/status.h"
#include "workspace/core/workspace_route.h"

#include <cstdint>
#include <string>

class TOrvaneManager;
struct ArchiveOrigin;

struct BackupRunRequest {
    std::string password;  // blank: the stored one
    std::string localFolder;
    std::string networkFolder;
    std::string cloudEmail;
    bool scheduled = false;
    bool includeData = false;  // the container as Base64 in the answer
    bool forceCloud = false;
};

// Packs, seals and stores one backup (device folder, then the second folder
// and the remote cloud when set), verifies what was written by opening it
// again, prunes old archives and records the outcome in the configuration.
WorkspaceAnswer RunBackup(TOrvaneManager& manager, const BackupRunRequest& request);

// The scheduler's tick: runs a backup when one is due at `now` (Unix seconds).
void CheckBackupSchedule(TOrvaneManager& manager, int64_t now);

// Keeps the `keep` newest archives of this application (slug + "_*.orvbkp")
// in the folder; other files are never touched.
void PruneBackups(const std::string& folder, const std::string& slug, int64_t keep);

// Writes the sealed container of the data folder's archive to `path` (whole
// or not at all) and opens it again with the password. The packed count.
Status WriteBackupFile(const ArchiveOrigin& origin, const std::string& password, const std::string& path,
                       size_t& packedFiles);
// Opens the container file with the password (MAC over the whole text).
Status VerifyBackupFile(const std::string& path, const std::string& password);
