#pragma once

#include "music/service_parts.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/route_tables.h"
#include "workspace/core/request_gate.h"

#include <memory>

// The workspace's entry into the engine's HTTP service: its interface files,
// the request gate over every request, and the routes under "/api/orvane/".
class TOrvaneRouter final : public WorkspaceRouter {
public:
    // `routes` are the services' tables; `gate` guards every request.
    TOrvaneRouter(std::unique_ptr<TOrvaneManager> manager, RouteTables routes, std::unique_ptr<RequestGate> gate);

    bool Route(RequestContext& context, WorkspaceAnswer& answer) override;
    // Starts a staged update before the manager is freed.
    void Shutdown() override;
    void ServingOnPort(uint16_t port) override { manager_->Port = port; }
    void WatchRestores(std::function<void()> before, std::function<void()> after) override {
        manager_->WatchRestores(std::move(before), std::move(after));
    }
    std::optional<web::BodyKind> BodyKindFor(std::string_view method, std::string_view path) const override {
        return routes_.BodyLimit(method, path);
    }
    std::optional<RouteRule> RuleFor(std::string_view method, std::string_view path) const override {
        return routes_.Rule(method, path);
    }
    void ConnectPlayer(LocalPlayerCall call) override { manager_->Player.Connect(std::move(call)); }

    TOrvaneManager& Manager() { return *manager_; }

private:
    bool ServeInterfaceFile(const web::Request& request, WorkspaceAnswer& answer) const;

    std::unique_ptr<TOrvaneManager> manager_;
    RouteTables routes_;
    std::unique_ptr<RequestGate> gate_;
};
