#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

// The sign-in table (token -> user id) and the count of wrong PINs per user.
// In memory only: every token and every count ends with the process. The
// workspace manager owns it; every call happens under the manager's Lock.
class TStaffSessions {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeAttempts = 5;
    static constexpr std::chrono::seconds kFirstLockout{30};
    static constexpr std::chrono::seconds kLongestLockout{15 * 60};

    // A new token "ORVSESS-" + 24 upper-case hexadecimal characters from the
    // system's strong random source, signed in as `userId`.
    std::string Open(const std::string& userId);
    // The user id of a token (trimmed, letter case ignored), or "".
    std::string UserOf(std::string_view token) const;
    void Close(std::string_view token);
    // Drops every token but `keep` (the caller's own, which may be empty).
    void CloseAllExcept(std::string_view keep);

    // True while the user's PIN is not to be checked after too many wrong ones.
    bool IsLockedOut(const std::string& userId, Clock::time_point now) const;
    // After kFreeAttempts wrong PINs in a row the user is locked out for
    // kFirstLockout; each further wrong PIN doubles that, up to kLongestLockout.
    void RecordWrongPin(const std::string& userId, Clock::time_point now);
    void RecordRightPin(const std::string& userId);

private:
    struct WrongPins {
        int inARow = 0;
        Clock::time_point lockedUntil{};
        std::chrono::seconds nextLockout = kFirstLockout;
    };
    std::map<std::string, std::string> tokens_;
    std::map<std::string, WrongPins> wrongPins_;
};
