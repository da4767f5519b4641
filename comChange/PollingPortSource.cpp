/*
 * Finds port changes by comparing name lists on a timer and emits portChanged() for each name that
 * came or went. startWatching() records the present state, compare() checks each tick against it
 * and updates it, and stopWatching() forgets it. compared() ends each comparison, with or without
 * changes.
 */
#include "PollingPortSource.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>

#include <cstring>
#endif

PollingPortSource::PollingPortSource(QObject *parent)
    : PollingPortSource(&PortSource::systemPorts, &PollingPortSource::deviceNames, 1000, parent)
{ }

// The empty probe makes compare() enumerate at every tick.
PollingPortSource::PollingPortSource(Lister lister, int intervalMs, QObject *parent)
    : PollingPortSource(std::move(lister), Lister(), intervalMs, parent)
{ }

PollingPortSource::PollingPortSource(Lister lister, Lister probe, int intervalMs, QObject *parent)
    : PortSource(parent)
    , m_lister(std::move(lister))
    , m_probe(std::move(probe))
    , m_timer(this)
{
    // The timer is a child of this object, so it follows a moveToThread().
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PollingPortSource::compare);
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

QStringList PollingPortSource::deviceNames()
{
    static const QString folder = QFileInfo::exists(QStringLiteral("/sys/class/tty"))
        ? QStringLiteral("/sys/class/tty")
        : QStringLiteral("/dev");
    return folderNames(folder);
}

QStringList PollingPortSource::folderNames(const QString &folder)
{
    QStringList names;
#ifdef Q_OS_UNIX
    // readdir() rather than QDir: QDir may examine every entry for its filters.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
#else
    names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
#endif
    // readdir() promises no order; unsorted, the same names could look like a change to compare().
    names.sort();
    return names;
}

void PollingPortSource::startWatching()
{
    // What changed while stopped is no news: the comparison starts from the present.
    if (m_probe)
        m_lastProbe = m_probe();
    // Read after the probe: a device arriving between the two reads still differs from m_lastProbe
    // at the next tick.
    m_last = m_lister();
    m_settling = false;
    m_timer.start();
}

void PollingPortSource::stopWatching()
{
    m_timer.stop();
    m_last.clear();
    m_lastProbe.clear();
}

void PollingPortSource::compare()
{
    if (m_probe) {
        QStringList probe = m_probe();
        // A new ttyUSB0 at tick 1 sets m_settling and enumerates; tick 2 finds the probe equal,
        // clears m_settling and enumerates once more; tick 3 returns early.
        const bool changed = probe != m_lastProbe;
        if (!changed && !m_settling) {
            Q_EMIT compared();
            return;
        }
        m_settling = changed;
        m_lastProbe = std::move(probe);
    }
    const QStringList now = m_lister();
    if (now != m_last) {
        // The loops below run over local copies, as a receiver that stops the watching clears
        // m_last. Removals are reported before arrivals.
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
