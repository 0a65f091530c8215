/*
 * Decides whether a request may go on to its handler. The route's row and the action give the
 * needed right, the token gives the member, and that member's rights settle the answer: an empty
 * optional lets the request on, a GateRefusal carries status and body. Checks that need no
 * document come first, so a request without a needed right never takes the Lock.
 */
#include "workspace/access/staff_gate.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "workspace/access/staff_access.h"
#include "workspace/access/staff_answers.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

namespace {

namespace json = boost::json;

GateRefusal Refuse(int status, const char* answer) { return GateRefusal{status, answer}; }

// The right this request needs: the row's, with the action member deciding
// between a save and a delete where the row says so.
RouteRight NeededRight(const RequestContext& context) {
    // An action of "delete" needs the delete right; any other value, an empty one included, counts
    // as create or edit.
    if (context.rule.right == RouteRight::CreateOrEditOrDeleteByAction)
        return context.action == "delete" ? RouteRight::Delete : RouteRight::CreateOrEdit;
    // A row that forgot its right asks for the most the gate knows.
    if (context.rule.right == RouteRight::Undeclared) return RouteRight::ManageSettings;
    return context.rule.right;
}

std::optional<GateRefusal> MemberDecision(const json::object& document, const json::object& user, RouteRight right) {
    const auto may = [&](std::string_view action) { return HasStaffAction(&document, &user, action); };
    switch (right) {
        case RouteRight::Delete:
            if (may("canDelete")) return std::nullopt;
            return Refuse(403, kActionRefusedJson);
        case RouteRight::ManageSettings:
            if (may("canManageSettings")) return std::nullopt;
            return Refuse(403, kActionRefusedJson);
        case RouteRight::Export:
            // Either right is enough, so a member who manages settings can export without
            // canExport.
            if (may("canExport") || may("canManageSettings")) return std::nullopt;
            return Refuse(403, kExportRefusedJson);
        case RouteRight::CreateOrEdit:
            if (may("canCreate") || may("canEdit")) return std::nullopt;
            return Refuse(403, kReadOnlyRefusedJson);
        // View ends here, since being signed in is enough for it. A new right needs its own case
        // above to be checked.
        default:
            return std::nullopt;
    }
}

class TStaffAccessGate final : public RequestGate {
public:
    explicit TStaffAccessGate(TOrvaneManager& manager) : manager_(manager) {}
    std::optional<GateRefusal> Check(const RequestContext& context) override {
        return StaffAccessGate(manager_, context);
    }

private:
    TOrvaneManager& manager_;
};

}  // namespace

std::optional<GateRefusal> StaffAccessGate(TOrvaneManager& manager, const RequestContext& context) {
    if (!StartsWith(context.request.path, "/api/")) return std::nullopt;
    // Browsers send CORS preflight requests without credentials, so demanding a sign-in here would
    // block the real request that follows.
    if (ToUpperAscii(TrimView(context.request.method)) == "OPTIONS") return std::nullopt;
    const RouteRight right = NeededRight(context);
    if (right == RouteRight::None) return std::nullopt;

    std::lock_guard guard(manager.Lock);
    // A missing or broken document reads as the default, where staff access is off.
    const auto stored = manager.SharedDocument(manager.DataPath(kRbacDocument), DocumentKind::Object);
    if (!stored) return std::nullopt;
    // This reference and the user pointer below reach into stored, which must live until the
    // decision is made.
    const json::object& document = stored->as_object();
    if (!GetBool(document, "enabled", false)) return std::nullopt;

    const json::object* user = SignedInUser(manager, document, context.token);
    if (!user) {
        // Without a signed-in member, viewing still goes on and other rights get 401; a member who
        // lacks the right gets 403.
        if (right == RouteRight::View) return std::nullopt;
        return Refuse(401, kSignInNeededJson);
    }
    return MemberDecision(document, *user, right);
}

std::unique_ptr<RequestGate> MakeStaffAccessGate(TOrvaneManager& manager) {
    return std::make_unique<TStaffAccessGate>(manager);
}
