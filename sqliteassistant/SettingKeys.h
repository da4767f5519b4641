#ifndef SETTINGKEYS_H
#define SETTINGKEYS_H

#include <QLatin1String>

// Keys of the settings store. They are the names in every prepared database file and the ones
// a technician types on stationdb's command line: they never change.
namespace SettingKeys {
inline const QLatin1String ServerIP("ServerIP");
inline const QLatin1String ServerProt("ServerProt");
inline const QLatin1String ComName("ComName");
inline const QLatin1String ComBund("ComBund");
// The code the station registers with; read as StationCodeDefault while it is not stored.
inline const QLatin1String StationCode("StationCode");
inline const QLatin1String StationCodeDefault("KV0001");
// Whether the server's replies must carry its signature: "check" (also when missing) or "off".
inline const QLatin1String ReplySignature("ReplySignature");
inline const QLatin1String ReplySignatureCheck("check");
inline const QLatin1String ReplySignatureOff("off");
// Days a binding stays in the history, and days of log files kept besides today's.
inline const QLatin1String HistoryKeepDays("HistoryKeepDays");
inline const QLatin1String HistoryKeepDaysDefault("180");
inline const QLatin1String LogKeepDays("LogKeepDays");
inline const QLatin1String LogKeepDaysDefault("7");
// The login's wrong tries in a row and the end of their wait, kept across restarts (the login writes it).
inline const QLatin1String LoginThrottle("LoginThrottle");
// Secrets: their values never reach a log or the screen.
inline const QLatin1String SignKey("SignKey");
inline const QLatin1String LoginPassword("LoginPassword");
} // namespace SettingKeys

#endif // SETTINGKEYS_H
