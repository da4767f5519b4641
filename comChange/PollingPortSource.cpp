#include "PollingPortSource.h"

PollingPortSource::PollingPortSource(QObject *parent)
    : PollingPortSource(&PortSource::systemPorts, 1000, parent)
{
}

PollingPortSource::PollingPortSource(Lister lister, int intervalMs, QObject *parent)
    : PortSource(parent)
    , m_lister(std::move(lister))
    , m_timer(this)
{
    m_last = m_lister();
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PollingPortSource::compare);
    m_timer.start();
}

QStringList PollingPortSource::ports() const
{
    return m_lister();
}

QString PollingPortSource::method() const
{
    return QStringLiteral("polling every %1 ms").arg(m_timer.interval());
}

int PollingPortSource::interval() const
{
    return m_timer.interval();
}

void PollingPortSource::compare()
{
    const QStringList now = m_lister();
    if (now != m_last) {
        const QStringList before = m_last;
        // Update first, so that a receiver calling ports() sees the new state.
        m_last = now;
        for (const QString &name : before) {
            if (!now.contains(name))
                Q_EMIT portChanged(name, false);
        }
        for (const QString &name : now) {
            if (!before.contains(name))
                Q_EMIT portChanged(name, true);
        }
    }
    Q_EMIT compared();
}
