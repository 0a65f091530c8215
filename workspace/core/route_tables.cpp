/*
 * Looks up the route for a method and path in the services' tables and runs its handler, or
 * answers 404. Answer, Rule and BodyLimit share Find, so what a route declares and the handler
 * that runs come from the same row. Answer hands the gate on without calling Check, so that
 * decision has to come before it.
 */
#include "workspace/core/route_tables.h"

#include "workspace/core/workspace_answers.h"

const WorkspaceRoute* RouteTables::Find(std::string_view method, std::string_view path) const {
    // The first match in table order wins, and the pointer stays good only while the table's rows
    // do.
    for (const RouteTableFunction table : tables_)
        for (const WorkspaceRoute& route : table())
            if (route.method == method && route.path == path) return &route;
    return nullptr;
}

WorkspaceAnswer RouteTables::Answer(TOrvaneManager& manager, RequestGate& gate, const RequestContext& context) const {
    const web::Request& request = context.request;
    const WorkspaceRoute* route = Find(request.method, request.path);
    if (!route) return JsonErrorAnswer("Requested action is not available.", 404);
    // RouteInput holds only a reference to the body, so the empty object has to outlive this
    // statement.
    static const boost::json::object kNoBody;
    return route->handler({manager, request, route->readsBody ? context.body : kNoBody, context, gate});
}

std::optional<RouteRule> RouteTables::Rule(std::string_view method, std::string_view path) const {
    if (const WorkspaceRoute* route = Find(method, path)) return RouteRule{route->right, route->readsBody};
    return std::nullopt;
}

std::optional<web::BodyKind> RouteTables::BodyLimit(std::string_view method, std::string_view path) const {
    if (const WorkspaceRoute* route = Find(method, path)) return route->bodyLimit;
    return std::nullopt;
}

std::vector<DeclaredRoute> RouteTables::Rows() const {
    std::vector<DeclaredRoute> rows;
    for (const RouteTableFunction table : tables_)
        for (const WorkspaceRoute& route : table()) rows.push_back({route.method, route.path, route.right});
    return rows;
}
