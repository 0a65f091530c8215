#pragma once

#include "common/status.h"
#include "workspace/core/workspace_route.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

class TOrvaneManager;

// "orvane_backup_config.json": what drives backups. The password is stored
// protected for this user account ("ovdp1:" form); a plain one found in the
// file is read as it is and protected at the next save. Every caller here
// sees the plain password. Load and save under the manager's Lock.
boost::json::object LoadBackupConfig(TOrvaneManager& manager);
Status SaveBackupConfig(TOrvaneManager& manager, const boost::json::object& config);

// "hourly" 3,600; "6hours" 21,600; "weekly" 604,800; anything else a day.
int64_t BackupIntervalSeconds(std::string_view interval);

// The folder "backups" under the program folder.
std::string DefaultBackupFolder(const TOrvaneManager& manager);
// The stored local folder, trimmed; the default when blank.
std::string ConfiguredLocalFolder(const TOrvaneManager& manager, const boost::json::object& config);

int64_t UnixNow();

// POST /backup/config: applies the members present in the body.
WorkspaceAnswer SaveBackupSettings(TOrvaneManager& manager, const boost::json::object& body, int64_t now);

inline constexpr char kPasswordBeforeScheduleError[] =
    "Set a backup password (at least 4 characters) before turning on automatic backups.";
inline constexpr size_t kShortestBackupPassword = 4;
inline constexpr int64_t kDefaultKeepCount = 30;
