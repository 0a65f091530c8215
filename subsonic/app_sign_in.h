#pragma once

#include "subsonic/subsonic_answer.h"
#include "subsonic/subsonic_methods.h"

#include <string>

class TOrvaneManager;

// Signs a protocol call in with what it carries: a user name with its app
// password (plain or "enc:" hex), or with a token (the MD5 of the password and
// a salt), or an API key. Wrong passwords count towards the same lockout as
// wrong PINs.
namespace subsonic {

struct SignInResult {
    bool ok = false;
    AppUser user;
    ErrorCode code = ErrorCode::WrongCredentials;
    std::string message;
};

// Takes the manager's Lock.
SignInResult SignInApp(TOrvaneManager& manager, const Request& request);

}  // namespace subsonic
