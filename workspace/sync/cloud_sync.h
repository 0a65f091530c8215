#pragma once

#include "music/service_parts.h"

#include <string>

class TOrvaneManager;

// Team cloud sync: this installation's whole state goes to the sync room of the
// product web service, and the actions other members queued there come back
// and are replayed here. Blank room code or password mean the stored ones.
WorkspaceAnswer PushCloudSync(TOrvaneManager& manager, const std::string& roomCode, const std::string& roomPassword);

// True when sync is switched on with a room code and password of at least 4
// characters each (trimmed).
bool CloudSyncConfigured(TOrvaneManager& manager);

// The automatic push of the background cycle, when sync is configured; its
// answer is dropped.
void PushCloudSyncInBackground(TOrvaneManager& manager);
