// Every workspace screen, and the groups the navigation shows them in. A new screen is one
// more module here and its id in a group (a screen in no group is listed under "More").
import "./customers.js";
import "./business.js";
import "./payments.js";
import "./hardware.js";
import "./tickets.js";
import "./notifications.js";
import "./integrations.js";
import "./compose.js";
import "./sms.js";
import "./backups.js";
import "./staff.js";
import "./audit.js";
import "./about.js";
import "./updates.js";
import "./team-sync.js";
import "./phone-apps.js";

export const SCREEN_GROUPS = [
  { id: "sales", title: "Sales", screens: ["customers", "payments"] },
  { id: "messages", title: "Messages", screens: ["compose", "sms", "notifications", "integrations"] },
  { id: "devices", title: "Shop devices", screens: ["hardware"] },
  { id: "admin", title: "Administration", screens: ["business", "staff", "audit", "backups", "updates", "team-sync", "phone-apps"] },
  { id: "help", title: "Help", screens: ["support", "about"] },
];
