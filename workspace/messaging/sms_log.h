#pragma once

#include <string>

class TOrvaneManager;

// The SMS log, "orvane_sms_log.json": MSpace attempts and modem dispatches,
// newest first, at most 50 entries.
inline constexpr size_t kSmsLogCap = 50;

void AppendSmsLog(TOrvaneManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipients);
