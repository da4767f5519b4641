#ifndef POLLINGPORTSOURCE_H
#define POLLINGPORTSOURCE_H

#include "PortSource.h"

#include <QTimer>

#include <functional>

// Compares the port list with the previous one at a fixed interval; used where no
// device monitor is available. Does no work between two comparisons.
class PollingPortSource : public PortSource
{
    Q_OBJECT
public:
    using Lister = std::function<QStringList()>;

    explicit PollingPortSource(QObject *parent = nullptr);
    // The lister replaces the system enumeration (tests).
    explicit PollingPortSource(Lister lister, int intervalMs = 1000, QObject *parent = nullptr);

    QStringList ports() const override;
    QString method() const override;

    int interval() const;

Q_SIGNALS:
    void compared();

private:
    void compare();

    Lister m_lister;
    QStringList m_last;
    QTimer m_timer;
};

#endif // POLLINGPORTSOURCE_H
