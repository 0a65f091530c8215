#include "workspace/access/staff_gate.h"

#include "common/text.h"
#include "common/url_codec.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/access/staff_access.h"
#include "workspace/access/staff_answers.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

#include <array>

namespace {

namespace json = boost::json;

// Always let through: the start-up calls of the interface, error reports and
// the staff access endpoints, which check what they need themselves.
constexpr std::array<std::string_view, 10> kNeverBlocked = {
    "/api/state",           "/api/orvane/info",       "/api/orvane/status",     "/api/orvane/sync/ping",
    "/api/orvane/error-report", "/api/orvane/rbac/config", "/api/orvane/rbac/login", "/api/orvane/rbac/logout",
    "/api/orvane/rbac/save",   "/api/orvane/rbac/audit",
};

// Reads without a sign-in that are refused all the same: backups and exports
// hold the business's data; local tracks are files of the user's own disk.
bool IsGuardedRead(std::string_view path) {
    return StartsWith(path, "/api/orvane/backup/") || path == "/api/orvane/sync/export" ||
           StartsWith(path, "/api/media/local/");
}

// POST or PUT paths that only look, test or open something, whatever the right.
constexpr std::array<std::string_view, 8> kHarmlessWritePieces = {
    "-view", "preview", "status", "scan", "check-update", "verify", "/api/orvane/open-url", "/api/orvane/notify",
};

bool NeedsSettingsRight(std::string_view method, std::string_view path) {
    if (path == "/api/settings" || path == "/api/preset" || path == "/api/orvane/integrations") return true;
    if (path == "/api/orvane/business-profile") return method != "GET";
    return path == "/api/orvane/backup/config" || path == "/api/orvane/backup/restore" ||
           path == "/api/orvane/backup/run-now" || path == "/api/orvane/backup/cloud/restore";
}

bool IsExport(std::string_view path) {
    return path == "/api/orvane/backup/download" || path == "/api/export-reports" || path == "/api/orvane/sync/export";
}

bool ContainsAny(std::string_view path, const std::array<std::string_view, 8>& pieces) {
    for (std::string_view piece : pieces)
        if (path.find(piece) != std::string_view::npos) return true;
    return false;
}

// A customer record can also be removed by a POST that asks for it in its
// body; that needs the same right as the DELETE method.
bool IsDeleteRequest(std::string_view method, std::string_view path, std::string_view body) {
    if (method == "DELETE" || path == "/api/orvane/backup/cloud/delete") return true;
    if (method != "POST" || path != "/api/orvane/customers") return false;
    const auto object = ParseJsonObject(TrimView(body));
    return object && EqualsIgnoreCase(GetTrimmedString(*object, "action"), "delete");
}

GateRefusal Refuse(int status, const char* answer) { return GateRefusal{status, answer}; }

// The first row that matches decides what a signed-in member may do.
std::optional<GateRefusal> MemberDecision(const json::object& document, const json::object& user,
                                          std::string_view method, std::string_view path, std::string_view body) {
    const auto may = [&](std::string_view action) { return HasStaffAction(&document, &user, action); };
    if (IsDeleteRequest(method, path, body)) {
        if (may("canDelete")) return std::nullopt;
        return Refuse(403, kActionRefusedJson);
    }
    if (NeedsSettingsRight(method, path)) {
        if (may("canManageSettings")) return std::nullopt;
        return Refuse(403, kActionRefusedJson);
    }
    if (IsExport(path)) {
        if (may("canExport") || may("canManageSettings")) return std::nullopt;
        return Refuse(403, kExportRefusedJson);
    }
    if (method == "POST" || method == "PUT") {
        if (ContainsAny(path, kHarmlessWritePieces)) return std::nullopt;
        if (may("canCreate") || may("canEdit")) return std::nullopt;
        return Refuse(403, kReadOnlyRefusedJson);
    }
    return std::nullopt;
}

std::string BodyToken(std::string_view body) {
    if (body.find(kBodyTokenMember) == std::string_view::npos) return {};
    const auto object = ParseJsonObject(TrimView(body));
    return object ? GetTrimmedString(*object, kBodyTokenMember) : std::string();
}

class TStaffAccessGate final : public RequestGate {
public:
    explicit TStaffAccessGate(TOrvaneManager& manager) : manager_(manager) {}
    std::optional<GateRefusal> Check(const web::Request& request) override {
        return StaffAccessGate(manager_, request.method, request.path, request.query, request.body);
    }

private:
    TOrvaneManager& manager_;
};

}  // namespace

std::optional<GateRefusal> StaffAccessGate(TOrvaneManager& manager, std::string_view rawMethod, std::string_view path,
                                           std::string_view query, std::string_view body) {
    if (!StartsWith(path, "/api/")) return std::nullopt;
    for (std::string_view exempt : kNeverBlocked)
        if (path == exempt) return std::nullopt;
    const std::string method = ToUpperAscii(TrimView(rawMethod));
    if (method == "OPTIONS") return std::nullopt;

    std::lock_guard guard(manager.Lock);
    // A missing or broken document reads as the default, where staff access is off.
    const auto stored = manager.SharedDocument(manager.DataPath(kRbacDocument), DocumentKind::Object);
    if (!stored) return std::nullopt;
    const json::object& document = stored->as_object();
    if (!GetBool(document, "enabled", false)) return std::nullopt;

    std::string token = Trim(RawQueryParam(query, "_orv_tok"));
    if (token.empty()) token = BodyToken(body);
    const json::object* user = SignedInUser(manager, document, token);
    if (!user) {
        if (method == "GET" && !IsGuardedRead(path)) return std::nullopt;
        return Refuse(401, kSignInNeededJson);
    }
    return MemberDecision(document, *user, method, path, body);
}

std::optional<std::string> BodyWithoutToken(std::string_view body) {
    if (body.find(kBodyTokenMember) == std::string_view::npos) return std::nullopt;
    auto object = ParseJsonObject(TrimView(body));
    if (!object || !object->contains(kBodyTokenMember)) return std::nullopt;
    object->stable_erase(kBodyTokenMember);
    return JsonText(*object);
}

std::unique_ptr<RequestGate> MakeStaffAccessGate(TOrvaneManager& manager) {
    return std::make_unique<TStaffAccessGate>(manager);
}
