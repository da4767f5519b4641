/*
 * Decides for each settings key which stored texts the station can use, and words the messages for
 * those it cannot. keys() fixes the set of known keys, and isValid() and rule() branch over that
 * same set, one testing a value and the other describing the test. refusal() and faults() build
 * their messages from both, while days() turns a stored text into a number and falls back on
 * defaultValue(). A new key therefore needs an entry in keys() and a branch in both isValid() and
 * rule(). Nothing here changes after its first use, so the calls need no order.
 */
#include "SettingRules.h"

#include "IPv4Address.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
#include "SignKeyForm.h"

#include <QDebug>
#include <QRegularExpression>

namespace {
const int kMaxStationCode = 32;

// Accepts 1 to 32 UTF-16 units, each from 0x20 (space) to 0x7e (tilde). "KV0001" passes; a tab
// (0x09) or an "é" (0xe9) fails the whole text.
bool isStationCode(const QString &value)
{
    if (value.isEmpty() || value.size() > kMaxStationCode)
        return false;
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}
const int kMaxHistoryDays = 36500;
const int kMaxLogDays = 3650;

// Whole decimal days from `low` to `high`: digits only, no sign, no space, no leading zero.
bool isDays(const QString &value, int low, int high)
{
    // \A and \z tie the match to the whole text; with $ a trailing newline would still pass. "0"
    // and "180" match, "007" and "+7" do not.
    static const QRegularExpression digits(QStringLiteral("\\A(?:0|[1-9][0-9]{0,5})\\z"));
    if (!digits.match(value).hasMatch())
        return false;
    // The pattern lets through at most six digits, so the number is at most 999999 and toInt()
    // cannot overflow. The range is tested afterwards: "36501" matches the pattern but exceeds
    // kMaxHistoryDays.
    const int days = value.toInt();
    return days >= low && days <= high;
}
} // namespace

const QStringList &SettingRules::keys()
{
    // The order here is the order of the lines from faults() and of the key names in messages.
    // LoginThrottle is left out, so isKnown() rejects it and faults() does not ask for it.
    static const QStringList list {SettingKeys::ServerIP, SettingKeys::ServerProt, SettingKeys::ComName,
        SettingKeys::ComBund, SettingKeys::SignKey, SettingKeys::StationCode, SettingKeys::LoginPassword,
        SettingKeys::ReplySignature, SettingKeys::HistoryKeepDays, SettingKeys::LogKeepDays};
    return list;
}

bool SettingRules::isKnown(const QString &key)
{
    return keys().contains(key);
}

// Values are tested exactly as given, without trimming, so " 9600" is no baud rate. A key that
// matches no branch ends at the final false.
bool SettingRules::isValid(const QString &key, const QString &value)
{
    if (key == SettingKeys::ServerIP)
        return IPv4Address::isComplete(value);
    if (key == SettingKeys::ServerProt)
        return isPort(value);
    if (key == SettingKeys::ComName)
        return !value.isEmpty();
    if (key == SettingKeys::ComBund)
        return baudRates().contains(value);
    if (key == SettingKeys::SignKey)
        return SignKeyForm::isValid(value.toLatin1());
    if (key == SettingKeys::StationCode)
        return isStationCode(value);
    if (key == SettingKeys::LoginPassword)
        return PasswordHash::isHashText(value);
    if (key == SettingKeys::ReplySignature)
        return value == SettingKeys::ReplySignatureCheck || value == SettingKeys::ReplySignatureOff;
    // The lower bounds differ: "0" is refused here but accepted for LogKeepDays, where it keeps
    // today's log only.
    if (key == SettingKeys::HistoryKeepDays)
        return isDays(value, 1, kMaxHistoryDays);
    if (key == SettingKeys::LogKeepDays)
        return isDays(value, 0, kMaxLogDays);
    return false;
}

// Each text is a fragment that must read on after "must be", because refusal() and faults() put it
// there. The limits come from the constants isValid() uses, so message and test move together.
QString SettingRules::rule(const QString &key)
{
    if (key == SettingKeys::ServerIP)
        return QStringLiteral("a complete IPv4 address: four parts from 0 to 255, e.g. 10.20.30.40");
    if (key == SettingKeys::ServerProt)
        return QStringLiteral("a port from 1 to 65535");
    if (key == SettingKeys::ComName)
        return QStringLiteral("the name of the reader's serial port, not empty");
    if (key == SettingKeys::ComBund)
        return QStringLiteral("one of the baud rates ") + baudRates().join(QLatin1Char(' '));
    if (key == SettingKeys::SignKey)
        return QStringLiteral("six decimal digits");
    if (key == SettingKeys::StationCode)
        return QStringLiteral("1 to %1 printable ASCII characters").arg(kMaxStationCode);
    if (key == SettingKeys::LoginPassword)
        return QStringLiteral("a password hash written by \"stationdb set-password\"");
    if (key == SettingKeys::ReplySignature)
        return QStringLiteral("check or off");
    if (key == SettingKeys::HistoryKeepDays)
        return QStringLiteral("whole days from 1 to %1, digits only").arg(kMaxHistoryDays);
    if (key == SettingKeys::LogKeepDays)
        return QStringLiteral("whole days from 0 (today's log only) to %1, digits only").arg(kMaxLogDays);
    return QStringLiteral("one of the keys ") + keys().join(QLatin1Char(' '));
}

QString SettingRules::defaultValue(const QString &key)
{
    if (key == SettingKeys::ReplySignature)
        return SettingKeys::ReplySignatureCheck;
    if (key == SettingKeys::StationCode)
        return SettingKeys::StationCodeDefault;
    if (key == SettingKeys::HistoryKeepDays)
        return SettingKeys::HistoryKeepDaysDefault;
    if (key == SettingKeys::LogKeepDays)
        return SettingKeys::LogKeepDaysDefault;
    // An empty default marks a key that has to be stored; faults() reports such a key as missing
    // when its value is empty.
    return QString();
}

bool SettingRules::neededToConnect(const QString &key)
{
    return key == SettingKeys::ServerIP || key == SettingKeys::ServerProt || key == SettingKeys::SignKey;
}

bool SettingRules::isSecret(const QString &key)
{
    return key == SettingKeys::SignKey || key == SettingKeys::LoginPassword;
}

QString SettingRules::refusal(const QString &key, const QString &value)
{
    if (!isKnown(key))
        return QStringLiteral("unknown key %1: the station reads %2").arg(key, keys().join(QLatin1Char(' ')));
    if (isValid(key, value))
        return QString();
    // A secret leaves this part empty, so the message states the rule without the value. For
    // ServerProt and "0" the full text is: ServerProt must be a port from 1 to 65535, not "0".
    const QString shown = isSecret(key) ? QString() : QStringLiteral(", not \"%1\"").arg(value);
    return QStringLiteral("%1 must be %2%3").arg(key, rule(key), shown);
}

QStringList SettingRules::faults(
    const std::function<QString(const QString &, QString *)> &read, bool *connects)
{
    // `connects` is written without a null test, so the caller must pass a valid pointer. It
    // starts true and can only turn false in the loop.
    QStringList lines;
    *connects = true;
    for (const QString &key : keys()) {
        QString error;
        const QString value = read(key, &error);
        QString fault;
        // The read error is tested first, because the value says nothing after a failed read. An
        // empty value is a fault only for a key without a default.
        if (!error.isEmpty())
            fault = QStringLiteral("cannot be read: %1").arg(error);
        else if (value.isEmpty() && !defaultValue(key).isEmpty())
            continue;
        else if (value.isEmpty())
            fault = QStringLiteral("missing (%1)").arg(rule(key));
        else if (!isValid(key, value))
            fault = QStringLiteral("not usable%1: must be %2")
                        .arg(isSecret(key) ? QString() : QStringLiteral(" \"%1\"").arg(value), rule(key));
        if (fault.isEmpty())
            continue;
        // Every fault adds a line, but only ServerIP, ServerProt and SignKey clear `connects`. A
        // missing ComName is reported and leaves it true.
        lines << QStringLiteral("setting %1 %2").arg(key, fault);
        *connects = *connects && !neededToConnect(key);
    }
    return lines;
}

const QString &SettingRules::portPattern()
{
    // The branches cover 1-9999, 10000-59999, 60000-64999, 65000-65499, 65500-65529 and
    // 65530-65535 in turn. So 65535 matches the last one, while 65536, "0" and "080" match none.
    static const QString text = QStringLiteral(
        "\\A(?:[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])\\z");
    return text;
}

bool SettingRules::isPort(const QString &value)
{
    static const QRegularExpression port(portPattern());
    return port.match(value).hasMatch();
}

const QStringList &SettingRules::baudRates()
{
    static const QStringList list {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
        QStringLiteral("9600"), QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400"),
        QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200")};
    return list;
}

int SettingRules::days(const QString &key, const QString &stored)
{
    if (stored.isEmpty())
        return defaultValue(key).toInt();
    // isValid() has already limited the text to digits in range, so the conversion cannot fail. A
    // HistoryKeepDays of "0" does not pass and yields 180 below.
    if (isValid(key, stored))
        return stored.toInt();
    const int days = defaultValue(key).toInt();
    // Quoted and escaped: the value broke the rule, so it may hold anything.
    qDebug() << key << stored.left(40) << "is not" << qPrintable(rule(key) + QStringLiteral(": using"))
             << days;
    return days;
}
