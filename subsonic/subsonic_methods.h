#pragma once

#include "subsonic/subsonic_answer.h"
#include "subsonic/subsonic_request.h"

#include <span>
#include <string>
#include <string_view>

class MediaRouter;
class LocalPlayer;
namespace collection {
class CollectionIndex;
}

// The protocol's methods: one table row per method name with its handler and
// the right the app account needs. Each group of methods keeps its rows in a
// table of its own file; FindMethod looks through all of them.
namespace subsonic {

class NowPlaying;

// Who the call was signed in as.
struct AppUser {
    std::string userName;
    std::string memberId;  // the staff member behind it; "" with staff access off
    bool mayEdit = false;  // may create or edit (playlists, stars)
};

// What the methods read from and write to.
struct Services {
    collection::CollectionIndex& collection;
    MediaRouter* media = nullptr;  // serves the local and offline audio files
    LocalPlayer* player = nullptr;  // the player API inside this process
    NowPlaying* nowPlaying = nullptr;  // what the apps report playing
};

struct MethodCall {
    const Request& request;
    const AppUser& user;
    Services& services;
    web::Response& response;  // where binary answers (audio, pictures) are written
};

// What a handler gives back: an answer's content, an error, or word that it
// wrote the response itself.
struct Outcome {
    enum class Kind { Answer, Error, Written };
    Kind kind = Kind::Answer;
    Element body{"answer"};
    ErrorCode code = ErrorCode::Generic;
    std::string message;

    static Outcome Answer(Element body) { return {Kind::Answer, std::move(body), ErrorCode::Generic, {}}; }
    static Outcome Error(ErrorCode code, std::string message) {
        return {Kind::Error, Element("answer"), code, std::move(message)};
    }
    static Outcome Written() { return {Kind::Written, Element("answer"), ErrorCode::Generic, {}}; }
};

using MethodHandler = Outcome (*)(MethodCall&);

// Open: answered before any sign-in (what the server speaks, which apps ask first).
enum class MethodRight { Open, View, CreateOrEdit };

struct Method {
    std::string_view name;
    MethodHandler handler;
    MethodRight right;
};

using MethodTable = std::span<const Method>;

// The tables of the method groups.
MethodTable SystemMethods();
MethodTable BrowsingMethods();
MethodTable MediaMethods();
MethodTable PlaylistMethods();
MethodTable StarMethods();
MethodTable ListeningMethods();
MethodTable LyricsMethods();
MethodTable RadioMethods();

// The method of that name in any table; nothing when none has it.
const Method* FindMethod(std::string_view name);

// The error for a required parameter that is missing.
Outcome MissingParameter(std::string_view name);

}  // namespace subsonic
