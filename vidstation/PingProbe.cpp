/*
 * Tests whether an IPv4 address answers by running the system's ping program once, without
 * blocking the event loop. The address is checked and turned into arguments, the process runs, and
 * its exit code and output are judged into one yes or no, emitted through finished(). A non-null
 * m_Process marks a run in progress.
 */
#include "PingProbe.h"

#include "IPv4Address.h"

#include <QProcess>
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
    if (m_Process) {
        // Cut off first, so that the kill cannot call back into a probe being destroyed.
        m_Process->disconnect(this);
        m_Process->kill();
        m_Process->waitForFinished(1000);
    }
}

void PingProbe::start(const QString &ip)
{
    const QString address = IPv4Address::canonical(ip);
    if (address.isEmpty() || m_Process) {
        conclude(false, QByteArray());
        return;
    }
    launch(arguments(address));
}

QStringList PingProbe::arguments(const QString &ip)
{
#ifdef Q_OS_WIN
    // Windows takes this wait in milliseconds, Linux in seconds: 1000 and 1 are both one second.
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
    // The exit code is ignored here: Windows ping can exit with 0 on "Destination host
    // unreachable".
    if (system == System::Windows)
        return output.contains("TTL");
    return exitedOk || output.toLower().contains("ttl=");
}

void PingProbe::launch(const QStringList &arguments)
{
    m_Process = new QProcess(this);
    QProcess *ping = m_Process;
    const auto done = [this, ping](bool exitedOk) {
        const QByteArray output = ping->readAllStandardOutput();
        ping->disconnect(this);
        // Deleted later because this runs inside the process's own signal.
        ping->deleteLater();
        m_Process = nullptr;
        conclude(exitedOk, output);
    };
    connect(ping, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [done](int code, QProcess::ExitStatus status) { done(status == QProcess::NormalExit && code == 0); });
    // A program that never started sends no finished(); a crash or kill sends both signals, so
    // only finished() handles it.
    connect(ping, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(false);
    });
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
