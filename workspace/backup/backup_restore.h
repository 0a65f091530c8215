#pragma once

#include "workspace/core/workspace_route.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// GET /backup/download?file=&source=: one stored archive as Base64, written
// from the file as it is read.
WorkspaceAnswer DownloadBackup(TOrvaneManager& manager, const std::string& file, const std::string& source);

// Restores the record files of an archive, given as "dataBase64" (an uploaded
// file) or "filePath" (a stored one). The whole container is authenticated,
// decrypted into temporary files and every entry checked before anything in
// the data folder is written; databases are then restored record by record and
// documents replaced whole.
WorkspaceAnswer RestoreBackup(TOrvaneManager& manager, const boost::json::object& body);
// The same for a container file (a download from the remote cloud) and a
// password of at least 4 characters.
WorkspaceAnswer RestoreBackupFile(TOrvaneManager& manager, const std::string& containerPath,
                                  const std::string& password);
