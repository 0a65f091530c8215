// Every workspace screen, in the order of their tabs. A new screen is one more module here.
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
