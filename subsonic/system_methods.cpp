#include "subsonic/subsonic_methods.h"

// The methods that say what this server is: ping, its licence and the
// OpenSubsonic extensions it speaks.
namespace subsonic {

namespace {

struct Extension {
    std::string_view name;
    int version;
};

constexpr Extension kExtensions[] = {
    {"formPost", 1},
    {"apiKeyAuthentication", 1},
    {"songLyrics", 1},
};

Outcome Ping(MethodCall&) { return Outcome::Answer(Element("answer")); }

Outcome GetLicense(MethodCall&) {
    Element body("answer");
    body.Add("license").Set("valid", true);
    return Outcome::Answer(std::move(body));
}

Outcome GetOpenSubsonicExtensions(MethodCall&) {
    Element body("answer");
    for (const Extension& extension : kExtensions) {
        Element& item = body.AddItem("openSubsonicExtensions");
        item.Set("name", extension.name);
        item.AddValue("versions", extension.version);
    }
    return Outcome::Answer(std::move(body));
}

// Whom an API key (or the other credentials) signed in.
Outcome TokenInfo(MethodCall& call) {
    Element body("answer");
    body.Add("tokenInfo").Set("username", call.user.userName);
    return Outcome::Answer(std::move(body));
}

constexpr Method kMethods[] = {
    {"ping", &Ping, MethodRight::View},
    {"getLicense", &GetLicense, MethodRight::View},
    {"getOpenSubsonicExtensions", &GetOpenSubsonicExtensions, MethodRight::Open},
    {"tokenInfo", &TokenInfo, MethodRight::View},
};

}  // namespace

MethodTable SystemMethods() { return kMethods; }

}  // namespace subsonic
