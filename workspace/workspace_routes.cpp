/*
 * Collects the services' route functions into the single list that the workspace is given.
 */
#include "workspace/workspace_routes.h"

#include "workspace/access/staff_access_routes.h"
#include "workspace/backup/backup_routes.h"
#include "workspace/core/business_records.h"
#include "workspace/hardware/hardware_routes.h"
#include "workspace/info/info_routes.h"
#include "workspace/messaging/messaging_routes.h"
#include "workspace/net/update_routes.h"
#include "workspace/notifications/notifications.h"
#include "workspace/payments/payment_routes.h"
#include "workspace/sync/sync_routes.h"
#include "workspace/tickets/support_tickets.h"

RouteTables EngineRouteTables() {
    // Entries are named without parentheses, so the functions themselves are handed over, not
    // tables they have returned; a new entry also needs its declaring header included above.
    return RouteTables({
        InfoRoutes,
        StaffAccessRoutes,
        NotificationRoutes,
        BusinessRecordRoutes,
        SupportTicketRoutes,
        MessagingRoutes,
        UpdateRoutes,
        SyncRoutes,
        HardwareRoutes,
        PaymentRoutes,
        BackupRoutes,
    });
}
