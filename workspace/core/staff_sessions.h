#pragma once

#include <map>
#include <string>
#include <string_view>

// The sign-in table (token -> user id). In memory only: every token ends with
// the process. The workspace manager owns it; every call happens under the
// manager's Lock. (Wrong PINs are counted by TPinThrottle, which outlives a restart.)
class TStaffSessions {
public:
    // A new token "ORVSESS-" + 24 upper-case hexadecimal characters from the
    // system's strong random source, signed in as `userId`.
    std::string Open(const std::string& userId);
    // The user id of a token (trimmed, letter case ignored), or "".
    std::string UserOf(std::string_view token) const;
    void Close(std::string_view token);
    // Drops every token but `keep` (the caller's own, which may be empty).
    void CloseAllExcept(std::string_view keep);

private:
    std::map<std::string, std::string> tokens_;
};
