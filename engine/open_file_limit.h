#pragma once

// Raises the soft limit of open files to the hard limit, so that the HTTP
// server's connection cap (derived from the soft limit when it starts
// listening) is reached before descriptors run out. Failure leaves the limit
// as it was; the cap then follows the lower limit.
void RaiseOpenFileLimit();
