#pragma once

#include "collection/collection_store.h"
#include "common/status.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The catalogue as the collection reads it: straight from the state
// database's stored section, as it streams, one track at a time.
namespace collection {

// The catalogue's revision (0 before its first save).
int64_t CatalogRevision(sqlite::Database& database);

// Brings the catalogue's tracks in the store up to the stored catalogue:
// tracks whose text changed are put again, tracks no longer there removed,
// the others left alone. `savedText`, when given, is the stored catalogue as
// it was just saved: read where it lies instead of read back from the database.
Status SyncCatalog(CollectionStore& store, std::optional<std::string_view> savedText = std::nullopt);

}  // namespace collection
