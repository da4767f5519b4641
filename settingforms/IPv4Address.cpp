/*
 * Checks and normalises dotted IPv4 text with one expression. canonical asks isComplete first, so
 * its split and number conversion meet only four parts of 0 to 255.
 */
#include "IPv4Address.h"

#include <QRegularExpression>
#include <QStringList>

const QString &IPv4Address::pattern()
{
    static const QString text = QStringLiteral(
        "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)");
    return text;
}

bool IPv4Address::isComplete(const QString &text)
{
    // The end anchor \z, unlike $, also refuses a trailing newline.
    static const QRegularExpression whole(QStringLiteral("\\A(?:%1)\\z").arg(pattern()));
    return whole.match(text).hasMatch();
}

QString IPv4Address::canonical(const QString &text)
{
    if (!isComplete(text))
        return QString();
    QStringList parts = text.split(QLatin1Char('.'));
    for (QString &part : parts)
        part = QString::number(part.toInt(nullptr, 10));
    return parts.join(QLatin1Char('.'));
}
