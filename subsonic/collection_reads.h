#pragma once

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
// The error for a read that failed.
Outcome ReadFailure(const CollectionRead& read);

}  // namespace subsonic
