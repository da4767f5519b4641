#ifndef UDEVPORTSOURCE_H
#define UDEVPORTSOURCE_H

#include "PortSource.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Listens to the udev daemon's events of the "tty" subsystem while running; stopped, it holds no
// monitor, so no events queue up for it.
class UdevPortSource : public PortSource
{
    Q_OBJECT
public:
    explicit UdevPortSource(QObject *parent = nullptr);
    ~UdevPortSource() override;

    // False when the monitor could not be set up at construction; the source then reports nothing.
    bool isMonitoring() const;
    // True while the monitor is open: between start() and stop(), where it is available.
    bool isListening() const;
    QString method() const override;

    // True where a udev daemon runs on this machine.
    static bool daemonRunning();

    // Turns one device event into portChanged, or ignores it. Public so that events
    // can be fed without a real device.
    void handleEvent(const QByteArray &action, const QByteArray &subsystem, const QByteArray &devnode,
        const QByteArray &devpath, const QByteArray &sysname);

protected:
    void startWatching() override;
    void stopWatching() override;

private:
    bool openMonitor();
    void closeMonitor();
    void receive();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    bool m_available = false;
};

#endif // UDEVPORTSOURCE_H
