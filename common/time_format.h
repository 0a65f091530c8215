#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Local-time texts in the engine's patterns, where yyyy is the year, mm the
// month, dd the day, hh the 24-hour hour, nn the minutes, ss the seconds and
// zzz the milliseconds; every other character is copied.
inline constexpr std::string_view kDateTimePattern = "yyyy-mm-dd hh:nn:ss";
inline constexpr std::string_view kDateTimeMinutesPattern = "yyyy-mm-dd hh:nn";
inline constexpr std::string_view kFileStampPattern = "yyyymmdd_hhnnss";
inline constexpr std::string_view kCompactStampPattern = "yyyymmddhhnnss";
inline constexpr std::string_view kCompactStampMillisPattern = "yyyymmddhhnnsszzz";

std::string FormatLocalTime(std::chrono::system_clock::time_point moment, std::string_view pattern);
std::string FormatLocalTime(std::time_t seconds, std::string_view pattern);
std::string LocalNow(std::string_view pattern = kDateTimePattern);
// The current time in UTC as "2024-05-01T09:30:00Z".
std::string UtcNowIso8601();
