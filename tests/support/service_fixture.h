/*
 * Runs the HTTP service over the fixture's store and sends it requests through HttpFetch.
 * StartService must succeed before Get or Post, since it sets port_, and it may be called again to
 * restart.
 */
#pragma once

#include "music/music_api_thread.h"
#include "tests/support/http_client.h"
#include "tests/support/store_fixture.h"

#include <chrono>
#include <thread>

// The real HTTP service over a private program folder, on a free loopback port.
class ServiceFixture : public StoreFixture {
protected:
    void StartService(ServiceParts parts = {}, web::ServerLimits limits = {}) {
        if (!store_) Open();
        // Ends a running service before its successor is constructed.
        service_.reset();
        service_ = std::make_unique<TMusicApiThread>(*store_, folder_.Base(), FreeLoopbackPort(), std::move(parts), limits);
        service_->Start();
        const Status listening = service_->WaitUntilListening();
        ASSERT_TRUE(listening.ok) << listening.message;
        port_ = service_->Port();
    }
    // Stops the service while the members of derived fixtures still exist.
    void TearDown() override { service_.reset(); }

    HttpReply Get(const std::string& target, const std::vector<std::string>& headers = {}) {
        return HttpFetch(port_, "GET", target, {}, headers);
    }
    HttpReply Post(const std::string& target, const std::string& body) { return HttpFetch(port_, "POST", target, body); }

    std::unique_ptr<TMusicApiThread> service_;
    uint16_t port_ = 0;
};
