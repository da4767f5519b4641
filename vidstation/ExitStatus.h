#ifndef EXITSTATUS_H
#define EXITSTATUS_H

// The station's exit statuses, in one place: the service unit, the manual page and the tests name
// the same figures. A status the unit does not restart on is one that a restart cannot mend.
namespace ExitStatus {
inline constexpr int Ok = 0;               // closed by the operator or stopped by the system
inline constexpr int Usage = 2;            // a command-line option it does not know
inline constexpr int AlreadyRunning = 3;   // another station holds the data folder's lock
inline constexpr int DatabaseUnusable = 6; // KV_DATA cannot be used (LSB: not configured)
inline constexpr int NoDisplay = 7;        // started without a display to show the window on
inline constexpr int LockUnavailable = 8;  // the lock file cannot be taken (full disk, read-only folder)
inline constexpr int ClosedByAdmin = 9;    // a kiosk ended with the administrator's password
} // namespace ExitStatus

#endif // EXITSTATUS_H
