#ifndef PINGCAPABILITY_H
#define PINGCAPABILITY_H

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The system's ping can be installed and still be refused its socket (a container without the
// raw-socket capability and without a ping group). Tests that need a real echo then skip with
// the system's reason; a missing ping program still fails them, since the set-up installs it.
inline QString pingRefusedHere()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (program.isEmpty())
        return QString();
    QProcess ping;
    ping.start(program,
        {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"),
            QStringLiteral("127.0.0.1")});
    // A program with file capabilities cannot even be started where those capabilities are barred.
    if (!ping.waitForStarted(5000))
        return ping.errorString();
    if (!ping.waitForFinished(10000))
        return QString();
    if (ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0)
        return QString();
    const QString error = QString::fromLocal8Bit(ping.readAllStandardError()).trimmed();
    if (error.contains(QLatin1String("not permitted"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("permission denied"), Qt::CaseInsensitive))
        return error;
    return QString();
}

#endif // PINGCAPABILITY_H
