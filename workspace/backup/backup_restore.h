#pragma once

#include "workspace/backup/byte_stream.h"
#include "workspace/core/workspace_route.h"

#include <boost/json/object.hpp>

#include <functional>
#include <optional>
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

// Gives the text of a container to a restore, piece by piece; an answer when
// it refuses what it read (the restore then does nothing more).
using ContainerFeed = std::function<std::optional<WorkspaceAnswer>(ByteSink& container)>;

// The same for a container that `feed` gives (a download from the remote
// cloud) and a password of at least 4 characters. The container is read once:
// it is authenticated and decrypted as it arrives, the archive's files staged
// in temporary files, and nothing in the data folder is written before its
// MAC has matched and every entry has been checked.
WorkspaceAnswer RestoreContainerFrom(TOrvaneManager& manager, const std::string& password, const ContainerFeed& feed);
