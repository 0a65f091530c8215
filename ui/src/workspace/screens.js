// Every workspace screen, in the order of their tabs. A new screen is one more module here.
import "./customers.js";
import "./business.js";
import "./tickets.js";
import "./notifications.js";
import "./backups.js";
import "./staff.js";
import "./audit.js";
import "./about.js";
