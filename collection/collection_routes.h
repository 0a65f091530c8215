#pragma once

#include "collection/collection_index.h"
#include "music/service_parts.h"

#include <memory>
#include <string>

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
    void SectionSaved(std::string_view section) override { index_.SectionSaved(section); }

    // What the media routes tell the index: scans and offline store changes.
    MediaEvents EventsForMedia();

private:
    collection::CollectionIndex index_;
};
