#include "workspace/access/pin_throttle.h"

#include "lib/json/json_reader.h"
#include "workspace/core/orvane_manager.h"

#include <algorithm>

namespace {

namespace json = boost::json;

constexpr char kWrongInARow[] = "wrongInARow";
constexpr char kLockedUntil[] = "lockedUntil";      // Unix seconds
constexpr char kLockoutSeconds[] = "lockoutSeconds";  // the length of the lockout in force

int64_t UnixSeconds(TPinThrottle::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

std::chrono::seconds TPinThrottle::LockoutLeft(const std::string& userId, Clock::time_point now) const {
    const json::object* entry = GetObject(record_, userId);
    if (!entry) return std::chrono::seconds(0);
    const int64_t lockout = std::clamp<int64_t>(GetInt(*entry, kLockoutSeconds, 0), 0, kLongestLockout.count());
    const int64_t left = GetInt(*entry, kLockedUntil, 0) - UnixSeconds(now);
    return std::chrono::seconds(std::clamp<int64_t>(left, 0, lockout));
}

void TPinThrottle::RecordWrongPin(const std::string& userId, Clock::time_point now) {
    json::value& slot = record_[userId];
    if (!slot.is_object()) slot = json::object();
    json::object& entry = slot.as_object();
    const int64_t inARow = std::max<int64_t>(GetInt(entry, kWrongInARow, 0), 0) + 1;
    entry[kWrongInARow] = inARow;
    changed_ = true;
    if (inARow < kFreeAttempts) return;
    const int64_t previous = GetInt(entry, kLockoutSeconds, 0);
    const int64_t lockout = previous <= 0 ? kFirstLockout.count() : std::min(previous * 2, kLongestLockout.count());
    entry[kLockoutSeconds] = lockout;
    entry[kLockedUntil] = UnixSeconds(now) + lockout;
}

void TPinThrottle::RecordRightPin(const std::string& userId) {
    if (record_.erase(userId) > 0) changed_ = true;
}

TPinThrottle LoadPinThrottle(TOrvaneManager& manager) {
    json::value record = manager.LoadDocument(manager.DataPath(kPinThrottleDocument), DocumentKind::Object);
    return TPinThrottle(std::move(record.as_object()));
}

Status SavePinThrottle(TOrvaneManager& manager, const TPinThrottle& throttle) {
    if (!throttle.Changed()) return Status::Success();
    return manager.SaveDocument(manager.DataPath(kPinThrottleDocument), throttle.Record());
}
