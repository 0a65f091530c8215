// Every workspace screen, in the order of their tabs. A new screen is one more module here.
import "./about.js";
