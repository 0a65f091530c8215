/*
 * Runs a query on the collection and turns the JSON text it writes into a CollectionRead. Both
 * readers pass the status and the text to ParsedRead, which keeps a failed read apart from one
 * that found nothing.
 */
#include "subsonic/collection_reads.h"

#include "collection/collection_index.h"
#include "lib/json/json_reader.h"

namespace subsonic {

namespace {

CollectionRead ParsedRead(const Status& status, const std::string& text) {
    CollectionRead read;
    if (!status.ok) {
        read.failure = status.message;
        return read;
    }
    read.ok = true;
    // The query ran but wrote nothing: ok stays true and found stays false, so callers must test
    // both before they use the answer.
    if (text.empty()) return read;
    auto parsed = ParseJson(text);
    if (!parsed) {
        // Text that does not parse counts as a failed read, so ok is taken back.
        read.ok = false;
        read.failure = "The collection's answer could not be read.";
        return read;
    }
    read.found = true;
    read.answer = std::move(*parsed);
    return read;
}

}  // namespace

CollectionRead ReadCollection(Services& services, const CollectionQuery& query) {
    std::string text;
    const Status status = services.collection.Read([&](sqlite::Database& database) { return query(database, text); });
    return ParsedRead(status, text);
}

CollectionRead ReadAlbumOrders(Services& services, const AlbumOrderQuery& query) {
    std::string text;
    const Status status = services.collection.ReadShuffled(
        [&](sqlite::Database& database, collection::ShuffledAlbums& shuffles) { return query(database, shuffles, text); });
    return ParsedRead(status, text);
}

Outcome ReadFailure(const CollectionRead& read) {
    return Outcome::Error(ErrorCode::Generic, "The music collection could not be read: " + read.failure);
}

}  // namespace subsonic
