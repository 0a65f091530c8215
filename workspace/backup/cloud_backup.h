#pragma once

#include "common/status.h"
#include "workspace/core/workspace_route.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// The remote cloud copy of backups on the product web service (its address:
// ORVANE_CLOUD_BACKUP_BASE, else the built-in one). Containers stay encrypted;
// the service knows the owner only by a vault proof, SHA-256 of a fixed label,
// the slug, the e-mail and the password.

std::string CloudVaultProof(const TOrvaneManager& manager, const std::string& email, const std::string& password);

// Uploads one container file, read in pieces into the body; on failure the
// text to show as the run's warning.
Status UploadBackupToCloud(TOrvaneManager& manager, const std::string& fileName, const std::string& email,
                           const std::string& password, const std::string& containerPath);

WorkspaceAnswer CloudBackupStatus(TOrvaneManager& manager, const boost::json::object& body);
// Downloads the container to a private temporary file and restores from it.
WorkspaceAnswer RestoreCloudBackup(TOrvaneManager& manager, const boost::json::object& body);
WorkspaceAnswer DeleteCloudBackup(TOrvaneManager& manager, const boost::json::object& body);

inline constexpr char kCloudProofLabel[] = "ORV_CLOUD_PROOF_V1|";
inline constexpr char kCloudUnreachableUpload[] =
    "Could not connect to Remote Cloud right now. Your backup is still saved safely on this device.";
