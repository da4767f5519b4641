#include "HistoryDayWatch.h"

#include <QDateTime>
#include <QTimer>

namespace station {

HistoryDayWatch::HistoryDayWatch(QObject *parent, Clock clock)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("m_HistoryDayTimer"));
    m_timer->setSingleShot(true);
    // A coarse timer may be minutes late over an hour.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_clock().date() == m_day) {
            arm();
            return;
        }
        restart();
        emit dayChanged();
    });
    restart();
}

void HistoryDayWatch::restart()
{
    m_day = m_clock().date();
    arm();
}

int HistoryDayWatch::remainingMs() const
{
    return m_timer->remainingTime();
}

void HistoryDayWatch::arm()
{
    const QDateTime current = m_clock();
    const QDateTime midnight(current.date().addDays(1), QTime(0, 0));
    // A second past midnight, and looked at again at least hourly.
    const qint64 ms = qBound<qint64>(1000, current.msecsTo(midnight) + 1000, 3600 * 1000);
    m_timer->start(int(ms));
}

} // namespace station
