#ifndef SYSTEMDNOTIFIER_H
#define SYSTEMDNOTIFIER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

// The service manager's notify protocol, for a unit of Type=notify with a watchdog: "READY=1" once
// the first window shows, then "WATCHDOG=1" from a timer on the GUI thread at half the watchdog's
// period, so a GUI thread that stops turning gets the process restarted. Does nothing unless the
// service manager asked for it (NOTIFY_SOCKET) and the program was built with libsystemd.
class SystemdNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SystemdNotifier(QObject *parent = nullptr);
    ~SystemdNotifier() override;

    // Built with libsystemd: nothing is ever sent otherwise.
    static bool supported();
    bool isActive() const { return m_Active; }
    // The ping period: half of WATCHDOG_USEC; 0 without a watchdog.
    int watchdogIntervalMs() const { return m_IntervalMs; }
    bool isReady() const { return m_Ready; }

    // Ready as soon as the first of these objects gets its show event.
    void readyWhenShown(const QList<QObject *> &windows);
    void notifyReady();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ping();
    bool send(const char *state);

    bool m_Active = false;
    bool m_Ready = false;
    int m_IntervalMs = 0;
    QTimer m_Watchdog;
    QList<QPointer<QObject>> m_Windows;
    // Test hook (VIDSTATION_TEST_WATCHDOG_STALL=N:MS): after the Nth ping the GUI thread is held
    // for MS milliseconds, as a deadlock would hold it.
    int m_Pings = 0;
    int m_StallAfter = 0;
    int m_StallMs = 0;
};

#endif // SYSTEMDNOTIFIER_H
