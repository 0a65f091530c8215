#pragma once

#include "music/request_context.h"

#include <optional>
#include <string>

struct GateRefusal {
    int status = 403;
    std::string body;  // a JSON answer
};

// Decides, before any workspace route, player route or media route runs,
// whether the caller may make this request. The staff access gate takes this
// place once staff accounts exist.
class RequestGate {
public:
    virtual ~RequestGate() = default;
    // Nothing when the request may go on.
    virtual std::optional<GateRefusal> Check(const RequestContext& context) = 0;
};

// Lets every request through: the gate while there is no staff access control.
class OpenGate final : public RequestGate {
public:
    std::optional<GateRefusal> Check(const RequestContext&) override { return std::nullopt; }
};
