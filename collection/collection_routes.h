#pragma once

#include "collection/collection_index.h"
#include "music/service_parts.h"

#include <memory>
#include <string>
#include <vector>

struct MediaEvents;

// Answers every request under "/api/collection/" from the collection index,
// and keeps the index up to date with the saves it is told of.
class TCollectionService final : public CollectionRouter {
public:
    // The index in the state database of the program folder at `baseFolder`,
    // over its offline store; opened (and caught up) here.
    explicit TCollectionService(const std::string& baseFolder);

    bool Route(const web::Request& request, web::Response& response) override;
    std::optional<web::BodyKind> BodyKindFor(std::string_view method, std::string_view path) const override;
    std::optional<RouteRule> RuleFor(std::string_view method, std::string_view path) const override;
    // Every row of the route table, as the tables' listing shows it.
    static std::vector<DeclaredRoute> Routes();
    void SectionSaved(std::string_view section, int64_t revision, std::string_view text) override {
        index_.SectionSaved(section, revision, text);
    }

    // What the media routes tell the index: scans and offline store changes.
    MediaEvents EventsForMedia();
    // The index itself, for the phone apps' protocol, which reads the same tables.
    collection::CollectionIndex& Index() { return index_; }

private:
    collection::CollectionIndex index_;
};
