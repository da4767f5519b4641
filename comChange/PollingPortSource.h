#ifndef POLLINGPORTSOURCE_H
#define POLLINGPORTSOURCE_H

#include "PortSource.h"

#include <QTimer>

#include <functional>

// Compares the ports with the previous comparison at a fixed interval while running; used where no
// device monitor is available. Enumerating the serial ports opens files of every tty node, so each
// comparison first reads a cheap listing (the probe) and enumerates only when that has changed, and
// once more at the next comparison, in case the new port was not complete yet. Without a probe every
// comparison enumerates. Does no work between two comparisons, and none while stopped.
class PollingPortSource : public PortSource
{
    Q_OBJECT
public:
    using Lister = std::function<QStringList()>;

    explicit PollingPortSource(QObject *parent = nullptr);
    // The lister replaces the system enumeration and the probe the system's listing (tests).
    explicit PollingPortSource(Lister lister, int intervalMs = 1000, QObject *parent = nullptr);
    PollingPortSource(Lister lister, Lister probe, int intervalMs, QObject *parent = nullptr);

    QStringList ports() const override;
    QString method() const override;

    int interval() const;

    // The names of the tty devices as the system lists them: /sys/class/tty where it exists, else /dev.
    // One read of one folder, nothing opened per name; empty on systems without either.
    static QStringList deviceNames();
    // The names in `folder`, sorted; nothing is opened or examined per name.
    static QStringList folderNames(const QString &folder);

Q_SIGNALS:
    void compared();

protected:
    void startWatching() override;
    void stopWatching() override;

private:
    void compare();

    Lister m_lister;
    Lister m_probe;
    QStringList m_last;
    QStringList m_lastProbe;
    bool m_settling = false;
    QTimer m_timer;
};

#endif // POLLINGPORTSOURCE_H
