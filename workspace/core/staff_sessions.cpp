/*
 * Keeps the map from sign-in token to user id. Open makes its keys in upper case and TokenKey
 * trims and upper-cases what callers send, so the two must change together or lookups miss.
 */
#include "workspace/core/staff_sessions.h"

#include "common/text.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"

#include <algorithm>

namespace {

constexpr std::string_view kTokenPrefix = "ORVSESS-";
constexpr int kTokenRandomBytes = 12;  // 24 hexadecimal characters

std::string TokenKey(std::string_view token) { return ToUpperAscii(TrimView(token)); }

}  // namespace

std::string TStaffSessions::Open(const std::string& userId) {
    std::string token;
    // A token already in use is drawn again, since storing it would turn another user's session
    // over to userId.
    do {
        token = std::string(kTokenPrefix) + ToUpperAscii(BytesToHex(RandomBytes(kTokenRandomBytes)));
    } while (tokens_.count(token));
    tokens_[token] = userId;
    return token;
}

std::string TStaffSessions::UserOf(std::string_view token) const {
    const std::string key = TokenKey(token);
    if (key.empty()) return {};
    const auto found = tokens_.find(key);
    return found == tokens_.end() ? std::string() : found->second;
}

void TStaffSessions::Close(std::string_view token) { tokens_.erase(TokenKey(token)); }

void TStaffSessions::CloseAllExcept(std::string_view keep) {
    const std::string kept = TokenKey(keep);
    // With an empty keep no entry matches, as each key starts with kTokenPrefix, so every session
    // ends.
    std::erase_if(tokens_, [&](const auto& entry) { return entry.first != kept; });
}
