#pragma once

#include "music/service_parts.h"
#include "subsonic/now_playing.h"
#include "subsonic/subsonic_methods.h"

#include <string_view>
#include <vector>

class TOrvaneManager;

// Answers the phone apps: every call under "/rest/" (signed in with the
// protocol's own credentials, which take the place of the staff sign-in
// there) and the workspace's settings routes under "/api/phone-apps".
class TSubsonicService final : public PhoneAppsRouter {
public:
    TSubsonicService(TOrvaneManager& manager, collection::CollectionIndex& collection, MediaRouter* media);

    bool Route(RequestContext& context, web::Response& response) override;
    std::optional<web::BodyKind> BodyKindFor(std::string_view method, std::string_view path) const override;
    std::optional<RouteRule> RuleFor(std::string_view method, std::string_view path) const override;
    // Every row of the settings routes' table.
    static std::vector<DeclaredRoute> Routes();

private:
    void AnswerCall(const web::Request& http, web::Response& response);

    TOrvaneManager& manager_;
    subsonic::NowPlaying nowPlaying_;
    subsonic::Services services_;
};
