/*
 * Tells systemd when the station is ready, alive and stopping. The constructor decides from the
 * environment whether to take part and reads the ping period; the first show event of a watched
 * window, or a direct call, leads to notifyReady(), which starts the timer behind ping(). m_Active
 * and m_Ready gate these steps, so READY is sent at most once and STOPPING only after it.
 */
#include "SystemdNotifier.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#ifdef STATION_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

SystemdNotifier::SystemdNotifier(QObject *parent)
    : QObject(parent)
    , m_Watchdog(this)
{
    if (!qEnvironmentVariableIsSet("NOTIFY_SOCKET"))
        return;
#ifdef STATION_HAVE_SYSTEMD
    m_Active = true;
    uint64_t usec = 0;
    // The period comes in microseconds; dividing by 2000 gives half of it in milliseconds:
    // 30,000,000 becomes 15,000. The bounds keep the interval at 1 ms or more and within an int.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        m_IntervalMs = int(qBound<uint64_t>(1, usec / 2000, 24 * 3600 * 1000));
    m_Watchdog.setInterval(m_IntervalMs);
    connect(&m_Watchdog, &QTimer::timeout, this, &SystemdNotifier::ping);
    const QList<QByteArray> stall = qgetenv("VIDSTATION_TEST_WATCHDOG_STALL").split(':');
    if (stall.size() == 2) {
        m_StallAfter = stall.at(0).toInt();
        m_StallMs = stall.at(1).toInt();
    }
    qDebug() << "systemd notification on; watchdog ping every" << m_IntervalMs << "ms";
#else
    qDebug() << "NOTIFY_SOCKET is set, but this program was built without libsystemd: no notification";
#endif
}

SystemdNotifier::~SystemdNotifier()
{
    if (m_Active && m_Ready)
        send("STOPPING=1");
}

bool SystemdNotifier::supported()
{
#ifdef STATION_HAVE_SYSTEMD
    return true;
#else
    return false;
#endif
}

void SystemdNotifier::readyWhenShown(const QList<QObject *> &windows)
{
    if (!m_Active || m_Ready)
        return;
    for (QObject *window : windows) {
        if (!window)
            continue;
        // Held as a QPointer, so a window destroyed before the first show reads as null in
        // notifyReady().
        m_Windows.append(window);
        window->installEventFilter(this);
    }
}

bool SystemdNotifier::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !m_Ready)
        notifyReady();
    return QObject::eventFilter(watched, event);
}

void SystemdNotifier::notifyReady()
{
    if (!m_Active || m_Ready)
        return;
    m_Ready = true;
    for (const QPointer<QObject> &window : qAsConst(m_Windows)) {
        if (window)
            window->removeEventFilter(this);
    }
    m_Windows.clear();
    send("READY=1");
    if (m_IntervalMs > 0)
        m_Watchdog.start();
}

void SystemdNotifier::ping()
{
    send("WATCHDOG=1");
    ++m_Pings;
    // Equality makes the hold happen once. With "3:5000" the third ping is sent, then this loop
    // blocks the event loop for 5 seconds, so the timer cannot fire meanwhile.
    if (m_StallAfter > 0 && m_Pings == m_StallAfter) {
        qDebug() << "watchdog test: the GUI thread is held for" << m_StallMs << "ms";
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < m_StallMs)
            QThread::msleep(10);
    }
}

bool SystemdNotifier::send(const char *state)
{
#ifdef STATION_HAVE_SYSTEMD
    // The 0 leaves NOTIFY_SOCKET set, which later messages need. A negative result is an errno
    // value; only the first failure is logged, so repeated pings do not fill the log.
    const int result = sd_notify(0, state);
    if (result < 0) {
        static bool reported = false;
        if (!reported)
            qDebug() << "sd_notify" << state << "failed:" << qt_error_string(-result);
        reported = true;
    }
    return result > 0;
#else
    Q_UNUSED(state)
    return false;
#endif
}
