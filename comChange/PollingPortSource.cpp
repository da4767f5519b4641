#include "PollingPortSource.h"

#include <QDateTime>
#include <QFileInfo>

#include <memory>

namespace {

// The system's enumeration reads every tty device's attributes (about 10 ms, on the GUI thread):
// it runs again only when the folder of the device nodes has changed (a node added or removed
// changes its times and size), so an idle station does not stall once a second. Where there is
// no such folder it runs every time.
PollingPortSource::Lister changedSystemPorts()
{
    struct Seen {
        bool valid = false;
        qint64 modified = 0;
        qint64 changed = 0;
        qint64 size = 0;
        QStringList ports;
    };
    auto seen = std::make_shared<Seen>();
    return [seen] {
        const QFileInfo dev(QStringLiteral("/dev"));
        Seen now;
        now.valid = dev.isDir();
        if (now.valid) {
            now.modified = dev.lastModified().toMSecsSinceEpoch();
            now.changed = dev.metadataChangeTime().toMSecsSinceEpoch();
            now.size = dev.size();
            if (seen->valid && now.modified == seen->modified && now.changed == seen->changed && now.size == seen->size)
                return seen->ports;
        }
        // Taken before the enumeration: a change during it shows at the next look.
        now.ports = PortSource::systemPorts();
        *seen = now;
        return now.ports;
    };
}

} // namespace

PollingPortSource::PollingPortSource(QObject *parent)
    : PollingPortSource(changedSystemPorts(), 1000, parent)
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
