/*
 * Asks the system's ping program whether an address answers and turns to a TCP connect where ping
 * is refused. start() checks the address and launches the program; its end, or its failure to
 * start, runs one shared handler that either judges the output or connects to the stored address
 * and port. m_Process is set only while a ping is pending, so it also marks the probe as busy.
 * Both routes end in a queued finished(), which needs a running event loop.
 */
#include "PingProbe.h"

#include "IPv4Address.h"

#include <QDebug>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

namespace {
// One request with a one-second reply timeout; a program that hangs beyond this is ended.
constexpr int ProgramLimitMs = 3000;
} // namespace

PingProbe::PingProbe(QObject *parent)
    : QObject(parent)
{ }

PingProbe::~PingProbe()
{
    // Disconnected first, so that the kill cannot run the handler in launch() on an object being
    // destroyed.
    if (m_Process) {
        m_Process->disconnect(this);
        m_Process->kill();
        m_Process->waitForFinished(1000);
    }
}

void PingProbe::start(const QString &ip, quint16 port)
{
    const QString address = IPv4Address::canonical(ip);
    // A call during a running ping ends here too, before m_Address and m_Port change: the handler
    // of that ping still needs them.
    if (address.isEmpty() || m_Process) {
        conclude(false, QByteArray());
        return;
    }
    m_Address = address;
    m_Port = port;
    launch(arguments(address));
}

QString PingProbe::refusal(const QByteArray &errorOutput)
{
    // The text doubles as a flag: launch() takes any non-empty result as a refusal. It is cut to
    // 200 characters for the log.
    const QString text = QString::fromLocal8Bit(errorOutput).trimmed();
    for (const char *word : {"not permitted", "permission denied", "cap_net_raw"}) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return text.left(200);
    }
    return QString();
}

void PingProbe::connectInstead(const QString &ip, quint16 port)
{
    auto *socket = new QTcpSocket(this);
    // Child of the socket, so deleting the socket also ends the timer.
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    const auto done = [this, socket](bool connected) {
        // Disconnected before abort(), so that no further signal of the socket reports a second
        // result.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        concludeConnect(connected);
    };
    connect(socket, &QTcpSocket::connected, this, [done] { done(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [done] { done(false); });
    connect(limit, &QTimer::timeout, this, [done] { done(false); });
    limit->start(1000);
    socket->connectToHost(ip, port);
}

void PingProbe::concludeConnect(bool connected)
{
    QMetaObject::invokeMethod(
        this, [this, connected] { emit finished(connected); }, Qt::QueuedConnection);
}

QStringList PingProbe::arguments(const QString &ip)
{
#ifdef Q_OS_WIN
    return {ip, QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QStringLiteral("1000")};
#else
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), ip};
#endif
}

PingProbe::System PingProbe::thisSystem()
{
#ifdef Q_OS_WIN
    return System::Windows;
#else
    return System::Other;
#endif
}

bool PingProbe::answered(bool exitedOk, const QByteArray &output, System system)
{
    if (system == System::Windows)
        return output.contains("TTL");
    return exitedOk || output.toLower().contains("ttl=");
}

void PingProbe::launch(const QStringList &arguments)
{
    m_Process = new QProcess(this);
    QProcess *ping = m_Process;
    const auto done = [this, ping](bool exitedOk, bool started) {
        const QByteArray output = ping->readAllStandardOutput();
        // A program that never started has no error output; QProcess's own error text stands in as
        // the reason.
        const QString refused = started ? refusal(ping->readAllStandardError()) : ping->errorString();
        ping->disconnect(this);
        ping->deleteLater();
        m_Process = nullptr;
        // With port 0 there is nothing to connect to, so a refused ping counts as no answer.
        if (!exitedOk && !refused.isEmpty() && m_Port != 0) {
            // Never a privilege: the server's own port answers instead.
            qDebug().noquote()
                << QStringLiteral("reachability: ping is not allowed here (%1), TCP connect to").arg(refused)
                << m_Address + QLatin1Char(':') + QString::number(m_Port);
            connectInstead(m_Address, m_Port);
            return;
        }
        qDebug().noquote() << "reachability: ping" << m_Address;
        conclude(exitedOk, output);
    };
    connect(ping, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [done](int code, QProcess::ExitStatus status) {
            done(status == QProcess::NormalExit && code == 0, true);
        });
    connect(ping, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        // Only this error comes without finished(); a crash or the kill below emits both, and
        // handling it here would conclude twice.
        if (error == QProcess::FailedToStart)
            done(false, false);
    });
    // The ping is the timer's context object, so nothing fires once it is deleted. A killed
    // program arrives as CrashExit, hence exitedOk is false.
    QTimer::singleShot(ProgramLimitMs, ping, [ping] { ping->kill(); });
    ping->start(QStringLiteral("ping"), arguments, QIODevice::ReadOnly);
}

void PingProbe::conclude(bool exitedOk, const QByteArray &output)
{
    const bool ok = answered(exitedOk, output);
    // Never inside start(), nor inside the program's own notification.
    QMetaObject::invokeMethod(
        this, [this, ok] { emit finished(ok); }, Qt::QueuedConnection);
}
