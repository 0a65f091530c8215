#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

inline constexpr char kDeviceLocation[] = "On This Device";
inline constexpr char kNetworkLocation[] = "Your Drive / Shared Folder";
inline constexpr char kBackupExtension[] = ".orvbkp";

// {"ok":true,"config":{...},"backups":[...],"detectedDrives":[...]}; the
// password itself never appears, only whether one is set.
std::string BackupStatus(TOrvaneManager& manager);

// Appends every "*.orvbkp" file of the folder, newest name first, with
// whether it is this application's own (its name starts with slug + "_").
void ListBackups(const std::string& folder, const std::string& location, const std::string& slug,
                 boost::json::array& out);

// Cloud-drive folders of this user that exist (Google Drive, OneDrive,
// Dropbox, iCloud Drive, Nextcloud, pCloud), each with a suggested backup path.
boost::json::array DetectCloudDrives(const std::string& slug);

// Asks the user for a folder with zenity: {"ok":true,"path":...}, or
// {"ok":false,"cancelled":true} (with an "error" when zenity is missing).
std::string PickBackupFolder(const boost::json::object& body);
