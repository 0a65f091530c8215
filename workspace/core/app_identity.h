#pragma once

// What this build reports about itself to the interface and to the product web service.
inline constexpr char kAppVersion[] = "1.2.0";
#if defined(_WIN32)
inline constexpr char kOsLabel[] = "win64";
#else
inline constexpr char kOsLabel[] = "linux64";
#endif

// Folders under the program folder that the workspace owns.
inline constexpr char kDataFolder[] = "data";
inline constexpr char kUpdatesFolder[] = "updates";
inline constexpr char kBackupsFolder[] = "backups";

// The workspace documents in the data folder.
inline constexpr char kIntegrationsDocument[] = "orvane_integrations.json";
inline constexpr char kTicketsDocument[] = "orvane_tickets.json";
inline constexpr char kNotificationsDocument[] = "orvane_notifications.json";
inline constexpr char kSmsLogDocument[] = "orvane_sms_log.json";
inline constexpr char kBusinessDocument[] = "orvane_business.json";
inline constexpr char kCustomersDocument[] = "orvane_customers.json";
inline constexpr char kBackupConfigDocument[] = "orvane_backup_config.json";
inline constexpr char kRbacDocument[] = "orvane_rbac.json";
