#ifndef SETTINGKEYS_H
#define SETTINGKEYS_H

#include <QLatin1String>

// Keys of the settings store. They are the names in every prepared database file and the ones
// a technician types on stationdb's command line: they never change.
namespace SettingKeys {
inline constexpr QLatin1String ServerIP("ServerIP");
inline constexpr QLatin1String ServerProt("ServerProt");
inline constexpr QLatin1String ComName("ComName");
inline constexpr QLatin1String ComBund("ComBund");
// The code the station registers with; read as StationCodeDefault while it is not stored.
inline constexpr QLatin1String StationCode("StationCode");
inline constexpr QLatin1String StationCodeDefault("KV0001");
// Days a binding stays in the history, and days of log files kept besides today's.
inline constexpr QLatin1String HistoryKeepDays("HistoryKeepDays");
inline constexpr QLatin1String HistoryKeepDaysDefault("180");
inline constexpr QLatin1String LogKeepDays("LogKeepDays");
inline constexpr QLatin1String LogKeepDaysDefault("7");
// The login's wrong tries in a row and the end of their wait, kept across restarts (the login writes it).
inline constexpr QLatin1String LoginThrottle("LoginThrottle");
// Secrets: their values never reach a log or the screen.
inline constexpr QLatin1String SignKey("SignKey");
inline constexpr QLatin1String LoginPassword("LoginPassword");
} // namespace SettingKeys

#endif // SETTINGKEYS_H
