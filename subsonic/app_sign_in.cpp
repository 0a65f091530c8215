/*
 * Signs one call in while holding the manager's Lock and answers with the user, or with an error
 * code and a message. The phone apps document has to exist and be switched on first; then an API
 * key takes precedence over a user name. Both ways end in the same account lookup, which searches
 * the staff members when the staff document is enabled and the single app account otherwise. A
 * password check also goes through the throttle, which is asked for a lockout before anything is
 * compared and is told the outcome afterwards.
 */
#include "subsonic/app_sign_in.h"

#include "common/text.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "subsonic/app_accounts.h"
#include "workspace/access/pin_throttle.h"
#include "workspace/access/staff_access.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

namespace subsonic {

namespace json = boost::json;

namespace {

// The throttle's entry for the single app account, and one shared by every
// user name that names nobody (so unknown names cannot grow the record).
constexpr char kAppAccountThrottleKey[] = "phone-app";
constexpr char kUnknownUserThrottleKey[] = "phone-app-unknown";

constexpr ErrorCode kConflictingCredentials = static_cast<ErrorCode>(43);
constexpr ErrorCode kInvalidApiKey = static_cast<ErrorCode>(44);

SignInResult Refused(ErrorCode code, std::string message) { return {false, {}, code, std::move(message)}; }

// Who a user name stands for, and what the check needs.
struct Account {
    bool known = false;
    AppUser user;
    std::string throttleKey = kUnknownUserThrottleKey;
    std::optional<std::string> password;  // nothing when none is set or it cannot be read back
    // True with an empty `password` means one is stored but could not be read back, a case
    // WithPassword tells apart from having none.
    bool passwordStored = false;
};

Account FindAccount(const json::object& apps, const json::object* staff, std::string_view userName) {
    Account account;
    // With staff given, the single app account is not consulted: a name matching no active member
    // stays unknown, with the shared throttle key.
    if (staff) {
        const json::object* member = FindStaffUser(*staff, userName);
        if (!member || !IsActiveUser(*member)) return account;
        const std::string id = GetString(*member, "id");
        // The member's id is the throttle key, so wrong passwords are counted per member. Either
        // the create or the edit right sets the last flag of the user.
        account = {true, {GetString(*member, "username", std::string(userName)), id,
                          HasStaffAction(staff, member, "canCreate") || HasStaffAction(staff, member, "canEdit")},
                   id, MemberPassword(apps, id), MemberHasPassword(apps, id)};
        return account;
    }
    const std::string name = GetString(apps, "userName");
    if (name.empty() || !EqualsIgnoreCase(name, Trim(userName))) return account;
    return {true, {name, "", true}, kAppAccountThrottleKey, AppAccountPassword(apps, userName),
            AppAccountHasPassword(apps)};
}

// "enc:" and hexadecimal digits stand for the password's bytes.
std::string PlainPassword(const std::string& given) {
    if (!StartsWith(given, "enc:")) return given;
    // "enc:736573616d65" gives "sesame". Digits that do not decode become an empty text instead of
    // being compared as typed.
    return HexToBytes(std::string_view(given).substr(4)).value_or(std::string());
}

bool CredentialsMatch(const Request& request, const std::string& password) {
    // A plain password wins when a token came along too.
    if (const auto plain = request.Param("p")) return SecretsEqual(PlainPassword(*plain), password);
    // The salt goes after the password before hashing; the token is lower-cased so that
    // hexadecimal digits sent in upper case still match.
    const std::string token = ToLowerAscii(Trim(request.Text("t")));
    return SecretsEqual(token, Md5Hex(password + request.Text("s")));
}

SignInResult WithApiKey(const json::object& apps, const json::object* staff, const Request& request) {
    if (request.Param("u"))
        return Refused(kConflictingCredentials, "Give either an API key or a user name with a password, not both.");
    const auto userName = ApiKeyUser(apps, request.Text("apiKey"));
    if (!userName) return Refused(kInvalidApiKey, "The API key is not valid.");
    const Account account = FindAccount(apps, staff, *userName);
    // A key whose user is gone or inactive gets the same answer as an unknown key.
    if (!account.known) return Refused(kInvalidApiKey, "The API key is not valid.");
    return {true, account.user, ErrorCode::Generic, {}};
}

std::string WaitSentence(std::chrono::seconds left) {
    return "Too many wrong passwords. Try again in " + std::to_string(left.count()) + " seconds.";
}

SignInResult WithPassword(TOrvaneManager& manager, const json::object& apps, const json::object* staff,
                          const Request& request) {
    const std::string userName = Trim(request.Text("u"));
    if (userName.empty()) return Refused(ErrorCode::MissingParameter, "Required parameter is missing: u.");
    if (!request.Param("p") && !(request.Param("t") && request.Param("s")))
        return Refused(ErrorCode::MissingParameter, "Required parameter is missing: p, or t and s.");
    const Account account = FindAccount(apps, staff, userName);
    // A password kept by another account of this computer (a copied data folder) cannot be
    // read back: a token cannot be checked against it, and no wrong password was given.
    if (account.known && account.passwordStored && !account.password && !request.Param("p"))
        return Refused(ErrorCode::TokenNotSupported,
                       "Token sign-in is not possible for this user: set the app password again.");

    TPinThrottle throttle = LoadPinThrottle(manager);
    const auto now = TPinThrottle::Clock::now();
    // Asked before the password is compared, so during a lockout even the right one is refused.
    if (const auto left = throttle.LockoutLeft(account.throttleKey, now); left.count() > 0)
        return Refused(ErrorCode::WrongCredentials, WaitSentence(left));
    if (account.known && account.password && CredentialsMatch(request, *account.password)) {
        throttle.RecordRightPin(account.throttleKey);
        // Written only when clearing the entry changed something, which spares a save on ordinary
        // calls.
        if (throttle.Changed()) SavePinThrottle(manager, throttle);
        return {true, account.user, ErrorCode::Generic, {}};
    }
    // Unknown names and accounts without a readable password end here as well, with the same
    // message as a wrong password.
    throttle.RecordWrongPin(account.throttleKey, now);
    SavePinThrottle(manager, throttle);
    return Refused(ErrorCode::WrongCredentials, "Wrong user name or password.");
}

}  // namespace

SignInResult SignInApp(TOrvaneManager& manager, const Request& request) {
    // Held until the answer is ready, so loading, changing and saving the throttle is one step and
    // two calls cannot both start from the same count.
    std::lock_guard guard(manager.Lock);
    const auto stored = manager.SharedDocument(manager.DataPath(kPhoneAppsDocument), DocumentKind::Object);
    if (!stored || !AppsEnabled(stored->as_object()))
        return Refused(ErrorCode::NotAuthorized, "Phone apps are switched off in the workspace.");
    const json::object& apps = stored->as_object();
    const auto staffStored = manager.SharedDocument(manager.DataPath(kRbacDocument), DocumentKind::Object);
    // Points into `staffStored`, which has to outlive the sign-in below. Null, for a missing or
    // disabled staff document, selects the single app account.
    const json::object* staff =
        staffStored && GetBool(staffStored->as_object(), "enabled", false) ? &staffStored->as_object() : nullptr;
    if (request.Param("apiKey")) return WithApiKey(apps, staff, request);
    return WithPassword(manager, apps, staff, request);
}

}  // namespace subsonic
