/*
 * Keeps app credentials in one JSON object that the caller loads, changes and saves. The setters,
 * AddApiKey and RemoveApiKey touch only the object in memory, so a change lasts only after
 * SaveAppAccounts. Passwords go in through StoredForm, which encrypts them, and come out through
 * Readable, which decrypts and caches them. API keys are stored as SHA-256 digests, so they can be
 * matched but not read back.
 */
#include "subsonic/app_accounts.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"
#include "lib/json/json_reader.h"
#include "platform/protected_secret.h"
#include "workspace/core/orvane_manager.h"

#include <boost/json/array.hpp>

#include <mutex>
#include <unordered_map>

namespace subsonic {

namespace json = boost::json;

namespace {

constexpr std::string_view kEnabled = "enabled";
constexpr std::string_view kUserName = "userName";
constexpr std::string_view kPassword = "password";
constexpr std::string_view kMemberPasswords = "memberPasswords";
constexpr std::string_view kApiKeys = "apiKeys";

// LoadAppAccounts also uses this to fill gaps, so a member added here appears in documents saved
// without it.
json::object DefaultAppAccounts() {
    return {{kEnabled, false}, {kUserName, ""}, {kPassword, ""}, {kMemberPasswords, json::object()},
            {kApiKeys, json::array()}};
}

// The stored form of a password: protected, or "" for none. Nothing when it
// cannot be protected, so a password is never kept in the clear.
std::optional<std::string> StoredForm(std::string_view password) {
    if (password.empty()) return std::string();
    return ProtectSecret(password);
}

// Unprotecting reads the key file and decrypts, which every call of an app
// would repeat; the plain form of a stored value is kept in memory instead (a
// stored value never changes meaning: a new password gets a new nonce).
std::optional<std::string> Readable(std::string_view stored) {
    // A value without the prefix is refused here, although UnprotectSecret would return it as it
    // stands; a password written into the document in the clear therefore does not work.
    if (stored.empty() || !IsProtectedSecret(stored)) return std::nullopt;
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> known;
    constexpr size_t kMostKept = 256;
    // Held through UnprotectSecret, which takes the key mutex inside it; code that took the two in
    // the opposite order could deadlock.
    std::lock_guard guard(lock);
    if (const auto found = known.find(std::string(stored)); found != known.end()) return found->second;
    auto plain = UnprotectSecret(stored);
    // Failures are not cached, so the next call tries again, for example after the key file has
    // become readable.
    if (!plain || plain->empty()) return std::nullopt;
    // At 256 entries the whole cache is dropped; values still in use are decrypted again on their
    // next call.
    if (known.size() >= kMostKept) known.clear();
    known.emplace(std::string(stored), *plain);
    return plain;
}

// operator[] adds a null when the member is missing, and anything but an object is replaced by an
// empty one, so callers can write through the result at once. The reference points into the
// document and must not outlive it.
json::object& MemberPasswords(json::object& document) {
    json::value& passwords = document[kMemberPasswords];
    if (!passwords.is_object()) passwords = json::object();
    return passwords.as_object();
}

// Repairs the array as MemberPasswords does the object, so it needs a document it may change;
// ApiKeyUser has a const one and looks the member up itself.
json::array& ApiKeys(json::object& document) {
    json::value& keys = document[kApiKeys];
    if (!keys.is_array()) keys = json::array();
    return keys.as_array();
}

const Status kNotProtected = Status::Failure("The app password could not be stored protected on this computer.");

}  // namespace

json::object LoadAppAccounts(TOrvaneManager& manager) {
    json::value loaded = manager.LoadDocument(manager.DataPath(kPhoneAppsDocument), DocumentKind::Object,
                                              [] { return json::value(DefaultAppAccounts()); });
    json::object document = std::move(loaded.as_object());
    // Fills in absent members only; a present one of the wrong type stays as loaded, so the
    // readers still check types.
    for (auto& [name, value] : DefaultAppAccounts())
        if (!document.contains(name)) document[name] = value;
    return document;
}

Status SaveAppAccounts(TOrvaneManager& manager, const json::object& document) {
    return manager.SaveDocument(manager.DataPath(kPhoneAppsDocument), document);
}

bool AppsEnabled(const json::object& document) { return GetBool(document, kEnabled, false); }

Status SetAppAccount(json::object& document, bool enabled, std::string_view userName,
                     const std::optional<std::string>& password) {
    // Encryption comes before any change to the document, so a failure leaves the old account
    // whole. No password keeps the stored one, while "" passes through StoredForm as "" and clears
    // it.
    std::optional<std::string> stored;
    if (password) {
        stored = StoredForm(*password);
        if (!stored) return kNotProtected;
    }
    document[kEnabled] = enabled;
    document[kUserName] = Trim(userName);
    if (stored) document[kPassword] = *stored;
    return Status::Success();
}

Status SetMemberPassword(json::object& document, std::string_view memberId, std::string_view password) {
    const auto stored = StoredForm(password);
    if (!stored) return kNotProtected;
    json::object& passwords = MemberPasswords(document);
    if (stored->empty()) passwords.erase(memberId);
    else passwords[memberId] = *stored;
    return Status::Success();
}

std::optional<std::string> AppAccountPassword(const json::object& document, std::string_view userName) {
    const std::string name = GetString(document, kUserName);
    // Without the empty test, a blank userName would match a document that names no account.
    if (name.empty() || !EqualsIgnoreCase(name, Trim(userName))) return std::nullopt;
    return Readable(GetString(document, kPassword));
}

std::optional<std::string> MemberPassword(const json::object& document, std::string_view memberId) {
    const auto* passwords = document.if_contains(kMemberPasswords);
    if (!passwords || !passwords->is_object()) return std::nullopt;
    const auto* stored = passwords->as_object().if_contains(memberId);
    if (!stored || !stored->is_string()) return std::nullopt;
    return Readable(stored->as_string());
}

// Checks that something is stored without decrypting it, so this can be true while MemberPassword
// returns nothing, as with a value sealed under another key.
bool MemberHasPassword(const json::object& document, std::string_view memberId) {
    const auto* passwords = document.if_contains(kMemberPasswords);
    if (!passwords || !passwords->is_object()) return false;
    const auto* stored = passwords->as_object().if_contains(memberId);
    return stored && stored->is_string() && !stored->as_string().empty();
}

bool AppAccountHasPassword(const json::object& document) { return !GetString(document, kPassword).empty(); }

NewApiKey AddApiKey(json::object& document, std::string_view userName) {
    // Gives an id of "key-" plus 16 hex digits and a key of 48. The id is stored as it is, for
    // RemoveApiKey to find the entry by.
    NewApiKey created{"key-" + BytesToHex(RandomBytes(8)), BytesToHex(RandomBytes(24))};
    ApiKeys(document).push_back(json::object{{"id", created.id},
                                             {kUserName, Trim(userName)},
                                             {"hash", Sha256Hex(created.key)},
                                             {"created", UtcNowIso8601()}});
    return created;
}

bool RemoveApiKey(json::object& document, std::string_view id) {
    json::array& keys = ApiKeys(document);
    for (auto entry = keys.begin(); entry != keys.end(); ++entry) {
        if (entry->is_object() && GetString(entry->as_object(), "id") == id) {
            // erase() invalidates the iterator, so the loop must not go on after it.
            keys.erase(entry);
            return true;
        }
    }
    return false;
}

std::optional<std::string> ApiKeyUser(const json::object& document, std::string_view key) {
    const auto* keys = document.if_contains(kApiKeys);
    if (!keys || !keys->is_array() || Trim(key).empty()) return std::nullopt;
    // Trimmed before hashing, so a key pasted with blanks around it still matches.
    const std::string digest = Sha256Hex(Trim(key));
    std::optional<std::string> user;
    // Every entry is compared, whichever matches, so the time says nothing of the keys.
    for (const json::value& entry : keys->as_array()) {
        if (!entry.is_object()) continue;
        // The comparison must stand before !user: the other way round, && would skip it after the
        // first match. The first matching entry gives the name.
        if (HexDigestEquals(GetString(entry.as_object(), "hash"), digest) && !user)
            user = GetString(entry.as_object(), kUserName);
    }
    return user;
}

}  // namespace subsonic
