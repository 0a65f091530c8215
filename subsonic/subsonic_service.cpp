/*
 * Routes phone app requests: paths under the protocol prefix run as protocol calls, the rest go to
 * the settings routes. A protocol call is parsed, matched to a method, signed in unless the method
 * is open, checked for the edit right and run, and an answer is marked with stars before it is
 * written. Failures in these steps become error documents in the format the request asked for. The
 * handlers share one Services object, which lives as long as the service.
 */
#include "subsonic/subsonic_service.h"

#include "common/text.h"
#include "subsonic/app_sign_in.h"
#include "subsonic/phone_apps_routes.h"
#include "subsonic/starred_marks.h"
#include "workspace/core/orvane_manager.h"

#include <cstdio>

namespace {

using namespace subsonic;

bool IsProtocolPath(std::string_view path) { return StartsWith(path, kRestPrefix); }

Outcome RunMethod(const Method& method, MethodCall& call) {
    // Just the edit right is checked here; AnswerCall has dealt with the sign-in before this runs.
    if (method.right == MethodRight::CreateOrEdit && !call.user.mayEdit)
        return Outcome::Error(ErrorCode::NotAuthorized, "This account may not create or edit.");
    return method.handler(call);
}

}  // namespace

// services_ points at nowPlaying_ inside this same object, so the service must stay where it was
// built.
TSubsonicService::TSubsonicService(TOrvaneManager& manager, collection::CollectionIndex& collection, MediaRouter* media)
    : manager_(manager), services_{collection, media, &manager.Player, &nowPlaying_} {}

bool TSubsonicService::Route(RequestContext& context, web::Response& response) {
    if (IsProtocolPath(context.request.path)) {
        AnswerCall(context.request, response);
        return true;
    }
    return AnswerPhoneAppsRoute(manager_, context, response);
}

void TSubsonicService::AnswerCall(const web::Request& http, web::Response& response) {
    const Request request = Request::Read(http);
    try {
        const Method* method = FindMethod(request.Method());
        if (!method)
            return SendError(response, ErrorCode::NotFound, "There is no method named \"" + request.Method() + "\".",
                             request.AnswerFormat());
        // An Open method skips SignInApp, so its handler must not count on an account in
        // call.user.
        const SignInResult signedIn = method->right == MethodRight::Open ? SignInResult{true} : SignInApp(manager_, request);
        if (!signedIn.ok) return SendError(response, signedIn.code, signedIn.message, request.AnswerFormat());
        MethodCall call{request, signedIn.user, services_, response};
        Outcome outcome = RunMethod(*method, call);
        // Marking may replace the answer with an error, which is why the kind is tested again
        // below.
        if (outcome.kind == Outcome::Kind::Answer)
            if (Status marked = MarkStarred(services_, outcome.body); !marked.ok)
                outcome = Outcome::Error(ErrorCode::Generic, "The stars could not be read: " + marked.message);
        if (outcome.kind == Outcome::Kind::Answer) return SendAnswer(response, outcome.body, request.AnswerFormat());
        // Written matches neither test: the handler has filled `response` itself.
        if (outcome.kind == Outcome::Kind::Error)
            return SendError(response, outcome.code, outcome.message, request.AnswerFormat());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[OrvaneCode] A phone app call failed: %s\n", failure.what());
        // Drops whatever a handler had put into the response before it threw, so the error
        // document stands alone.
        response.Clear();
        SendError(response, ErrorCode::Generic, "The server could not answer this call.", request.AnswerFormat());
    }
}

std::optional<web::BodyKind> TSubsonicService::BodyKindFor(std::string_view method, std::string_view path) const {
    if (IsProtocolPath(path) || PhoneAppsRouteRule(method, path)) return web::BodyKind::Small;
    return std::nullopt;
}

// The protocol's calls carry their own credentials, which the calls check
// themselves: the staff gate lets them through.
std::optional<RouteRule> TSubsonicService::RuleFor(std::string_view method, std::string_view path) const {
    if (IsProtocolPath(path)) return RouteRule{RouteRight::None, false};
    return PhoneAppsRouteRule(method, path);
}

std::vector<DeclaredRoute> TSubsonicService::Routes() { return PhoneAppsRoutes(); }
