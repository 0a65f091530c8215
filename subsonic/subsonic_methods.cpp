/*
 * Finds a method by scanning the group tables in their listed order, and words the error for an
 * absent parameter.
 */
#include "subsonic/subsonic_methods.h"

namespace subsonic {

namespace {

// Every group's table; a new group adds its table here.
constexpr MethodTable (*kTables[])() = {
    &SystemMethods,
    &BrowsingMethods,
    &MediaMethods,
    &PlaylistMethods,
    &StarMethods,
    &ListeningMethods,
    &LyricsMethods,
    &RadioMethods,
};

}  // namespace

// Names are compared case-sensitively, and the first row that matches wins.
const Method* FindMethod(std::string_view name) {
    for (const auto table : kTables)
        for (const Method& method : table())
            if (method.name == name) return &method;
    return nullptr;
}

Outcome MissingParameter(std::string_view name) {
    return Outcome::Error(ErrorCode::MissingParameter, "Required parameter is missing: " + std::string(name) + ".");
}

}  // namespace subsonic
