#pragma once

#include "collection/collection_store.h"

#include <string>

// The audio files of the offline store (downloads, uploads, recordings), as the collection files them.
namespace collection {

// A stamp of the store folder that moves when a file comes or goes.
std::string OfflineFolderStamp(const std::string& mediaDir);

// Files every audio file of `mediaDir` (tags read again only from files whose
// size or time changed) and removes the files no longer there.
Status SyncOfflineFiles(CollectionStore& store, const std::string& mediaDir);

}  // namespace collection
