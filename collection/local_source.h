#pragma once

#include "collection/collection_store.h"
#include "media/local_library.h"

#include <string>
#include <vector>

// Music files of the folders scanned on this computer, as the collection files them.
namespace collection {

// Files the tracks one fresh scan of `folder` found in place of the ones its
// previous scan found there: changed tracks are put again, missing ones removed.
Status SyncScannedFolder(CollectionStore& store, const std::string& folder,
                         const std::vector<media::ScannedTrack>& tracks);

}  // namespace collection
