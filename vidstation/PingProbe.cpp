#include "PingProbe.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>

PingProbe::~PingProbe() = default;

bool PingProbe::answers(const QString &ip)
{
    if (!isIPv4Address(ip))
        return false;
    QByteArray output;
    bool exitedOk = false;
    if (!run(arguments(QHostAddress(ip).toString()), &output, &exitedOk))
        return false;
    return answered(exitedOk, output);
}

bool PingProbe::isIPv4Address(const QString &text)
{
    static const QRegularExpression dottedQuad(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
                       "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    if (!dottedQuad.match(text).hasMatch())
        return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

QStringList PingProbe::arguments(const QString &ip)
{
#ifdef Q_OS_WIN
    return {ip, QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QStringLiteral("1000")};
#else
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), ip};
#endif
}

bool PingProbe::answered(bool exitedOk, const QByteArray &output)
{
    return exitedOk || output.toLower().contains("ttl=");
}

bool PingProbe::run(const QStringList &arguments, QByteArray *output, bool *exitedOk)
{
    QProcess ping;
    ping.start(QStringLiteral("ping"), arguments, QIODevice::ReadOnly);
    if (!ping.waitForStarted(1000))
        return false;
    ping.waitForReadyRead(1000);
    ping.waitForFinished(1000);
    if (ping.state() != QProcess::NotRunning) {
        ping.kill();
        ping.waitForFinished(1000);
    }
    *output = ping.readAllStandardOutput();
    *exitedOk = ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
    return true;
}
