/*
 * Answers the workspace's share of the HTTP requests. Route tries three things in turn: the fixed
 * interface files, a refusal by the gate, and the route tables for paths under the workspace
 * prefix. It returns true once `answer` is filled in, and false, with `answer` left as it was,
 * when the request is not the workspace's.
 */
#include "workspace/core/orvane_router.h"

#include "common/text.h"
#include "lib/http/precompressed_file.h"
#include "platform/file_io.h"
#include "workspace/core/route_tables.h"
#include "workspace/core/workspace_answers.h"

#include <string_view>

namespace {

// The closing slash matters: neither "/api/orvane" alone nor "/api/orvanex" matches.
constexpr std::string_view kWorkspacePrefix = "/api/orvane/";

// Style sheet and script the workspace adds to the interface. Each is looked
// for in "ui/", then in a "common/" folder beside the program folder.
struct SharedInterfaceFile {
    std::string_view path;
    std::string_view file;
    std::string_view contentType;
    std::string_view missingText;
};

constexpr SharedInterfaceFile kSharedFiles[] = {
    {"/orvane-mobile-first.css", "orvane-mobile-first.css", "text/css; charset=utf-8",
     "/* orvane-mobile-first.css not found */"},
    {"/orvane-shell.js", "orvane-shell.js", "application/javascript; charset=utf-8", "/* orvane-shell not found */"},
};

WorkspaceAnswer AppIcon(const std::string& baseDir) {
    if (auto bytes = ReadWholeFile(baseDir + "ui/app-icon.png")) return {200, "image/png", std::move(*bytes), {}};
    return {404, "text/plain", "", {}};
}

// A compressed copy beside the file is sent instead when the request accepts its coding.
WorkspaceAnswer SharedFile(const std::string& baseDir, const SharedInterfaceFile& file, std::string_view acceptEncoding) {
    // The base folder ends in "/", so "/opt/x/" gives "/opt/x/ui/" and then "/opt/x/../common/",
    // which is "/opt/common/". The compressed copy is chosen anew for each folder.
    for (const std::string& folder : {baseDir + "ui/", baseDir + "../common/"}) {
        const EncodedFile chosen = ChooseEncodedFile(folder + std::string(file.file), acceptEncoding);
        if (auto bytes = ReadWholeFile(chosen.path)) {
            WorkspaceAnswer answer{200, std::string(file.contentType), std::move(*bytes), {}};
            AddCodingHeaders(answer.headers, chosen.coding, chosen.varies);
            return answer;
        }
    }
    // The text is a comment in both CSS and JavaScript, so the page loads an empty style sheet or
    // script instead of getting an error.
    return {200, std::string(file.contentType), std::string(file.missingText), {}};
}

}  // namespace

TOrvaneRouter::TOrvaneRouter(std::unique_ptr<TOrvaneManager> manager, RouteTables routes,
                             std::unique_ptr<RequestGate> gate)
    : manager_(std::move(manager)), routes_(std::move(routes)), gate_(std::move(gate)) {}

bool TOrvaneRouter::ServeInterfaceFile(const web::Request& request, WorkspaceAnswer& answer) const {
    // Other methods on these paths go on to the gate and the prefix test.
    if (request.method != "GET" && request.method != "HEAD") return false;
    if (request.path == "/app-icon.png") {
        answer = AppIcon(manager_->ProgramDir);
        return true;
    }
    for (const auto& file : kSharedFiles) {
        if (request.path != file.path) continue;
        answer = SharedFile(manager_->ProgramDir, file, request.HeaderValue("Accept-Encoding"));
        return true;
    }
    return false;
}

bool TOrvaneRouter::Route(RequestContext& context, WorkspaceAnswer& answer) {
    // Answered before the gate is asked, so these files load whatever it would decide.
    if (ServeInterfaceFile(context.request, answer)) return true;
    // Asked before the prefix test, so a refusal also covers paths outside the workspace's own
    // routes.
    if (auto refusal = gate_->Check(context)) {
        answer = JsonAnswer(std::move(refusal->body), refusal->status);
        return true;
    }
    if (!StartsWith(context.request.path, kWorkspacePrefix)) return false;
    answer = routes_.Answer(*manager_, *gate_, context);
    return true;
}

void TOrvaneRouter::Shutdown() { manager_->RunPendingUpdate(); }
