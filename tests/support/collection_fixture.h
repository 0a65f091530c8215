#pragma once

#include "collection/collection_routes.h"
#include "tests/support/media_fixture.h"

#include <set>

// The real HTTP service with the media routes and the collection index, wired
// as the engine wires them, over a private program folder.
class CollectionFixture : public MediaFixture {
protected:
    void StartCollection() {
        if (!store_) Open();  // the state store exists before the index, as in the engine
        MediaTools tools;
        tools.curl = RecordingCurl();
        auto media = std::make_unique<TSharedMediaManager>(folder_.Base(), tools);
        auto collection = std::make_unique<TCollectionService>(folder_.Base());
        media->SetEvents(collection->EventsForMedia());
        ServiceParts parts;
        parts.media = std::move(media);
        parts.collection = std::move(collection);
        StartService(std::move(parts));
    }
    // Stops the service and starts it again over the same folder (the store stays open).
    void RestartCollection() {
        service_.reset();
        StartCollection();
    }

    void SaveCatalog(const std::string& tracks) {
        const HttpReply reply = Post("/api/state/put", R"({"section":"catalog","value":)" + tracks + "}");
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    boost::json::object Read(const std::string& target, int status = 200) {
        const HttpReply reply = Get(target);
        EXPECT_EQ(reply.status, status) << target << ": " << reply.body;
        return Json(reply);
    }
    boost::json::array Items(const std::string& target) {
        const boost::json::object answer = Read(target);
        const boost::json::array* items = GetArray(answer, "items");
        return items ? *items : boost::json::array();
    }
    // The album listed with this title and artist; an empty object when there is none.
    boost::json::object Album(const std::string& title, const std::string& artist) {
        for (const auto& item : Items("/api/collection/albums?size=500"))
            if (GetString(item.as_object(), "title") == title && GetString(item.as_object(), "artist") == artist)
                return item.as_object();
        return {};
    }
    std::vector<std::string> TrackTitles(const std::string& albumId) {
        std::vector<std::string> titles;
        const boost::json::object answer = Read("/api/collection/albums/" + albumId);
        if (const boost::json::array* tracks = GetArray(answer, "tracks"))
            for (const auto& track : *tracks) titles.push_back(GetString(track.as_object(), "title"));
        return titles;
    }
};
