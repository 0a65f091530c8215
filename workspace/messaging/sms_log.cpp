/*
 * Turns one SMS attempt into a JSON entry stamped with the local time and hands it to the manager,
 * which adds it to the log document under its cap.
 */
#include "workspace/messaging/sms_log.h"

#include "common/time_format.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

void AppendSmsLog(TOrvaneManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipients) {
    const boost::json::object entry{
        {"createdAt", LocalNow()}, {"channel", channel}, {"recipients", recipients},
        {"status", status},        {"summary", summary},
    };
    manager.PrependLogEntry(manager.DataPath(kSmsLogDocument), entry, kSmsLogCap);
}
