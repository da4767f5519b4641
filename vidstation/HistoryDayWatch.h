#ifndef HISTORYDAYWATCH_H
#define HISTORYDAYWATCH_H

#include <QDate>
#include <QObject>

class QTimer;

namespace vidstation {

// Tells when the local day has changed, a second past midnight, so the binding history past its
// keeping time can go. It looks at the clock at least hourly, so a clock set forward counts too.
class HistoryDayWatch : public QObject
{
    Q_OBJECT

public:
    explicit HistoryDayWatch(QObject *parent = nullptr);

    // Takes today as the day seen and arms for the next change.
    void restart();

signals:
    void dayChanged();

private:
    void arm();

    QTimer *m_timer;
    QDate m_day;
};

} // namespace vidstation

#endif // HISTORYDAYWATCH_H
