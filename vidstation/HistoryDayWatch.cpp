#include "HistoryDayWatch.h"

#include <QDateTime>
#include <QTimer>

namespace vidstation {

HistoryDayWatch::HistoryDayWatch(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("m_HistoryDayTimer"));
    m_timer->setSingleShot(true);
    // A coarse timer may be minutes late over an hour.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (QDate::currentDate() != m_day)
            emit dayChanged();
        else
            arm();
    });
    restart();
}

void HistoryDayWatch::restart()
{
    m_day = QDate::currentDate();
    arm();
}

void HistoryDayWatch::arm()
{
    const QDateTime current = QDateTime::currentDateTime();
    const QDateTime midnight(current.date().addDays(1), QTime(0, 0));
    // A second past midnight, and looked at again at least hourly.
    const qint64 ms = qBound<qint64>(1000, current.msecsTo(midnight) + 1000, 3600 * 1000);
    m_timer->start(int(ms));
}

} // namespace vidstation
