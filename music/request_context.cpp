#include "music/request_context.h"

#include "common/text.h"
#include "common/url_codec.h"
#include "lib/json/json_member_take.h"
#include "lib/json/json_reader.h"

namespace {

// A token is 32 characters; anything much longer cannot be one.
constexpr size_t kLongestToken = 256;

// Only a body that names the member, or escapes a character somewhere (and
// so might spell the name with escapes), can carry it.
bool MayCarryMember(std::string_view body, std::string_view name) {
    return body.find(name) != std::string_view::npos || body.find('\\') != std::string_view::npos;
}

std::string TakeOutBodyToken(std::string& body) {
    if (!MayCarryMember(body, kBodyTokenMember)) return {};
    const auto taken = TakeOutTopMember(body, kBodyTokenMember, kLongestToken);
    return taken && taken->text ? Trim(*taken->text) : std::string();
}

}  // namespace

RequestContext ReadRequestContext(web::Request& request, RouteRule rule) {
    RequestContext context{request, rule, {}, {}, {}};
    std::string bodyToken = TakeOutBodyToken(request.body);
    context.token = Trim(RawQueryParam(request.query, kQueryTokenParam));
    if (context.token.empty()) context.token = std::move(bodyToken);
    if (rule.readsJsonObject) {
        if (auto parsed = ParseJsonObject(TrimView(request.body))) context.body = std::move(*parsed);
        context.action = ToLowerAscii(GetTrimmedString(context.body, "action"));
    }
    return context;
}

RouteRule RuleWithoutRow(std::string_view method) {
    const bool read = ToUpperAscii(TrimView(method)) == "GET";
    return RouteRule{read ? RouteRight::View : RouteRight::SignIn, false};
}
