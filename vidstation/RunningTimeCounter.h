#ifndef RUNNINGTIMECOUNTER_H
#define RUNNINGTIMECOUNTER_H

#include <QObject>
#include <QString>

class QTimer;

namespace vidstation {

// How long the station has run, counted by a one-second timer and told as the technician reads it,
// to the minute: "运行 1天 1时 1分". It is told each second all the same.
class RunningTimeCounter : public QObject
{
    Q_OBJECT

public:
    explicit RunningTimeCounter(QObject *parent = nullptr);

    // One second more; the timer calls it.
    void tick();
    QString text() const;
    // Stops the timer: the count then moves only by tick().
    void stop();

signals:
    void textChanged(const QString &text);

private:
    QTimer *m_timer;
    int m_seconds = 0;
    int m_minutes = 0;
    int m_hours = 0;
    int m_days = 0;
};

} // namespace vidstation

#endif // RUNNINGTIMECOUNTER_H
