/*
 * Builds the router's JSON answers; JsonErrorAnswer wraps its message with JsonErrorText and lets
 * JsonAnswer set status and content type.
 */
#include "workspace/core/workspace_answers.h"

#include "lib/http/reply.h"

WorkspaceAnswer JsonAnswer(std::string body, int status) {
    WorkspaceAnswer answer;
    answer.status = status;
    answer.contentType = kJsonContentType;
    answer.body = std::move(body);
    return answer;
}

WorkspaceAnswer JsonErrorAnswer(std::string_view message, int status) {
    return JsonAnswer(JsonErrorText(message), status);
}
