/*
 * Polls the identity of one name on a timer, reports the first difference from the remembered one
 * and then stays silent until rearm().
 */
#include "FileWatch.h"

#include "FileIdentity.h"

#include <QTimer>

FileWatch::FileWatch(const QString &path, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_timer(new QTimer(this))
{
    rearm();
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &FileWatch::check);
    m_timer->start();
}

void FileWatch::rearm()
{
    m_seen = FileIdentity::of(m_path);
    m_told = false;
}

void FileWatch::check()
{
    if (m_told)
        return;
    const QByteArray now = FileIdentity::of(m_path);
    if (m_seen.isEmpty()) {
        m_seen = now;
        return;
    }
    if (now == m_seen)
        return;
    // Set before the signal, so that a slot calling rearm() is not undone afterwards.
    m_told = true;
    emit replaced();
}
