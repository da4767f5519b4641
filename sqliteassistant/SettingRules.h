#ifndef SETTINGRULES_H
#define SETTINGRULES_H

#include <QString>
#include <QStringList>

#include <functional>

// What the station can work with, key by key: the settings page saves and `stationdb set` stores
// only values that pass, and `stationdb check` names every stored one that does not.
class SettingRules
{
public:
    // The keys the station reads from the settings store (LoginPassword, which only
    // `stationdb set-password` writes, included).
    static const QStringList &keys();
    static bool isKnown(const QString &key);

    // The value is one the station can use under this key (false for an unknown key).
    static bool isValid(const QString &key, const QString &value);
    // The rule in a technician's words, e.g. "a port from 1 to 65535".
    static QString rule(const QString &key);
    // The stored value counts as this when the key is missing; empty for keys without one.
    static QString defaultValue(const QString &key);
    // The days of HistoryKeepDays or LogKeepDays as stored: the default when it is missing, and the
    // default with a log line naming the stored value when that breaks the rule.
    static int days(const QString &key, const QString &stored);
    // Without a usable value under this key the station cannot talk to its server.
    static bool neededToConnect(const QString &key);

    // Never printed or shown: SignKey, LoginPassword.
    static bool isSecret(const QString &key);
    // Why `key` may not take `value`, naming the rule (a secret value is not repeated); empty when it may.
    static QString refusal(const QString &key, const QString &value);
    // One line for each known setting the station could not use, read through `read` (which
    // leaves `error` empty when the read worked). *connects is false when the server link could
    // not work with them.
    static QStringList faults(
        const std::function<QString(const QString &key, QString *error)> &read, bool *connects);

    // A port from 1 to 65535 in decimal, without leading zeros; anchored, for validators too.
    static const QString &portPattern();
    static bool isPort(const QString &value);
    // The reader speeds the settings page offers, slowest first.
    static const QStringList &baudRates();

private:
    SettingRules() = delete;
};

#endif // SETTINGRULES_H
