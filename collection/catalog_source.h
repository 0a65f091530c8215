#pragma once

#include "collection/collection_store.h"
#include "common/status.h"

#include <cstdint>

// The catalogue as the collection reads it: straight from the state
// database's stored section, as it streams, one track at a time.
namespace collection {

// The catalogue's revision (0 before its first save).
int64_t CatalogRevision(sqlite::Database& database);

// Brings the catalogue's tracks in the store up to the stored catalogue:
// tracks whose text changed are put again, tracks no longer there removed,
// the others left alone.
Status SyncCatalog(CollectionStore& store);

}  // namespace collection
