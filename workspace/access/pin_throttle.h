#pragma once

#include "common/status.h"

#include <boost/json/object.hpp>

#include <chrono>
#include <string>

class TOrvaneManager;

// The record of wrong PINs, in the data folder beside the staff access document.
inline constexpr char kPinThrottleDocument[] = "orvane_pin_throttle.json";

// Wrong PINs in a row per user and the lockout they lead to. After
// kFreeAttempts wrong PINs in a row the user is locked out for kFirstLockout;
// each further wrong PIN doubles that, up to kLongestLockout; a right PIN
// starts the count again. The record is kept as a document, so a restart of
// the engine neither clears a count nor ends a lockout; its times are Unix
// seconds of the wall clock.
class TPinThrottle {
public:
    using Clock = std::chrono::system_clock;

    static constexpr int kFreeAttempts = 5;
    static constexpr std::chrono::seconds kFirstLockout{30};
    static constexpr std::chrono::seconds kLongestLockout{15 * 60};

    explicit TPinThrottle(boost::json::object record = {}) : record_(std::move(record)) {}

    // How long the user must still wait before a PIN of theirs is checked;
    // zero when they are not locked out. Never more than the lockout itself,
    // so a clock turned back cannot lengthen it.
    std::chrono::seconds LockoutLeft(const std::string& userId, Clock::time_point now) const;
    void RecordWrongPin(const std::string& userId, Clock::time_point now);
    void RecordRightPin(const std::string& userId);

    const boost::json::object& Record() const { return record_; }
    bool Changed() const { return changed_; }

private:
    boost::json::object record_;
    bool changed_ = false;
};

// Both run while the caller holds the manager's Lock. A missing or broken
// record reads as no wrong PINs; the save writes only a changed record.
TPinThrottle LoadPinThrottle(TOrvaneManager& manager);
Status SavePinThrottle(TOrvaneManager& manager, const TPinThrottle& throttle);
