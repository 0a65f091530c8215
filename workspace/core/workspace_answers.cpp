#include "workspace/core/workspace_answers.h"

#include "lib/http/reply.h"

WorkspaceAnswer JsonAnswer(std::string body, int status) { return {status, kJsonContentType, std::move(body)}; }

WorkspaceAnswer JsonErrorAnswer(std::string_view message, int status) {
    return JsonAnswer(JsonErrorText(message), status);
}
