#pragma once

#include "common/status.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

class TOrvaneManager;

// The phone apps' credentials, in a document of the data folder: whether the
// protocol is switched on, the one app account used while staff access is off
// (user name and app password), the app passwords of staff members, and the
// API keys. Passwords are kept protected ("ovdp1:", readable only by this
// account), since token sign-in needs them; API keys are kept only as their
// SHA-256 digests. Every function here runs while the caller holds the
// manager's Lock.
namespace subsonic {

inline constexpr char kPhoneAppsDocument[] = "orvane_phone_apps.json";
inline constexpr std::string_view kPasswordMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The stored document, or the default (switched off, no account) when it is missing or broken.
boost::json::object LoadAppAccounts(TOrvaneManager& manager);
Status SaveAppAccounts(TOrvaneManager& manager, const boost::json::object& document);

bool AppsEnabled(const boost::json::object& document);

// Switches the protocol on or off and names the app account; a password, when
// given, replaces the stored one ("" removes it).
Status SetAppAccount(boost::json::object& document, bool enabled, std::string_view userName,
                     const std::optional<std::string>& password);
// Sets a staff member's app password; "" removes it.
Status SetMemberPassword(boost::json::object& document, std::string_view memberId, std::string_view password);

// The app password of the app account (when `userName` names it) or of the
// member; nothing when none is set or it cannot be read back.
std::optional<std::string> AppAccountPassword(const boost::json::object& document, std::string_view userName);
std::optional<std::string> MemberPassword(const boost::json::object& document, std::string_view memberId);
bool MemberHasPassword(const boost::json::object& document, std::string_view memberId);
bool AppAccountHasPassword(const boost::json::object& document);

// A new API key for the user name: the key itself is returned once, only its digest is kept.
struct NewApiKey {
    std::string id;
    std::string key;
};
NewApiKey AddApiKey(boost::json::object& document, std::string_view userName);
// False when no key has that id.
bool RemoveApiKey(boost::json::object& document, std::string_view id);
// The user name the key was made for; nothing for an unknown key.
std::optional<std::string> ApiKeyUser(const boost::json::object& document, std::string_view key);

}  // namespace subsonic
