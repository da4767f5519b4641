#ifndef HISTORYDAYWATCH_H
#define HISTORYDAYWATCH_H

#include <QDate>
#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

namespace station {

// Tells when the local day has changed, a second past midnight, so the binding history past its
// keeping time can go. It looks at the clock at least hourly, so a clock set forward counts too.
class HistoryDayWatch : public QObject
{
    Q_OBJECT

public:
    // The local time now; the system clock unless a test hands in its own.
    using Clock = std::function<QDateTime()>;

    explicit HistoryDayWatch(QObject *parent = nullptr, Clock clock = Clock());

    // The wait until the next look at the clock.
    int remainingMs() const;

    // Takes today as the day seen and arms for the next change.
    void restart();

signals:
    void dayChanged();

private:
    void arm();

    Clock m_clock;
    QTimer *m_timer;
    QDate m_day;
};

} // namespace station

#endif // HISTORYDAYWATCH_H
