#include "tests/support/media_fixture.h"

#include <gtest/gtest.h>

namespace {

// The real service with its route tables, the body limits lowered so that
// one kind of route can be told from another with small bodies.
class RouteBodyLimitsTest : public MediaFixture {
protected:
    void SetUp() override {
        web::ServerLimits limits;
        limits.smallBodyBytes = 100;
        limits.stateBodyBytes = 1000;
        limits.wholeFileBodyBytes = 10000;
        MediaTools tools;
        tools.curl = RecordingCurl();
        ServiceParts parts;
        parts.media = std::make_unique<TSharedMediaManager>(folder_.Base(), tools);
        StartService(std::move(parts), limits);
    }
    int StatusFor(const std::string& path, size_t size) {
        return HttpFetch(port_, "POST", path, std::string(size, ' ')).status;
    }
};

}  // namespace

TEST_F(RouteBodyLimitsTest, EachRouteTableDeclaresItsBodyLimit) {
    const struct {
        const char* path;
        size_t limit;
    } kRoutes[] = {
        {"/api/state/put", 1000},     {"/api/settings", 1000},     {"/api/preset", 1000},
        {"/api/media/upload", 10000}, {"/api/media/delete", 100},  {"/api/not-a-route", 100},
        {"/api/media/unknown", 100},
    };
    for (const auto& route : kRoutes) {
        SCOPED_TRACE(route.path);
        EXPECT_NE(StatusFor(route.path, route.limit), 413);
        EXPECT_EQ(StatusFor(route.path, route.limit + 1), 413);
    }
}
