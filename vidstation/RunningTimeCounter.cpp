/*
 * Counts seconds by timer ticks and carries them into minutes, hours and days, announcing the text
 * after each tick.
 */
#include "RunningTimeCounter.h"

#include <QStringBuilder>
#include <QTimer>

namespace vidstation {

RunningTimeCounter::RunningTimeCounter(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &RunningTimeCounter::tick);
    m_timer->start(1000);
}

void RunningTimeCounter::tick()
{
    ++m_seconds;
    // Carries run upwards within one tick: after 23 hours, 59 minutes and 59 seconds, the next
    // makes 1 day, 0 hours and 0 minutes.
    if (m_seconds >= 60) {
        m_seconds = 0;
        ++m_minutes;
        if (m_minutes >= 60) {
            m_minutes = 0;
            ++m_hours;
        }
        if (m_hours > 23) {
            m_hours = 0;
            ++m_days;
        }
    }
    emit textChanged(text());
}

QString RunningTimeCounter::text() const
{
    return QStringLiteral("运行 ") % QString::number(m_days) % QStringLiteral("天 ")
        % QString::number(m_hours) % QStringLiteral("时 ") % QString::number(m_minutes)
        % QStringLiteral("分");
}

void RunningTimeCounter::stop()
{
    m_timer->stop();
}

} // namespace vidstation
