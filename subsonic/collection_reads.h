#pragma once

#include "collection/shuffled_albums.h"
#include "common/status.h"
#include "lib/sqlite/sqlite_db.h"
#include "subsonic/subsonic_methods.h"

#include <boost/json/value.hpp>

#include <functional>
#include <optional>
#include <string>

// Runs one of the collection's queries for a method and parses its answer.
namespace subsonic {

using CollectionQuery = std::function<Status(sqlite::Database&, std::string&)>;

struct CollectionRead {
    bool ok = false;
    bool found = false;  // the query wrote an answer (an unknown id writes none)
    boost::json::value answer;
    std::string failure;  // why the collection could not be read
};

CollectionRead ReadCollection(Services& services, const CollectionQuery& query);
// The same for album lists, whose random orders the collection keeps between pages.
using AlbumOrderQuery = std::function<Status(sqlite::Database&, collection::ShuffledAlbums&, std::string&)>;
CollectionRead ReadAlbumOrders(Services& services, const AlbumOrderQuery& query);
// The error for a read that failed.
Outcome ReadFailure(const CollectionRead& read);

}  // namespace subsonic
