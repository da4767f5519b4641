#ifndef STALLMETER_H
#define STALLMETER_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Longest lateness of a 5 ms timer while it runs: how long the thread's event loop was held up.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Timer.setInterval(5);
        connect(&m_Timer, &QTimer::timeout, this, [this] { m_Worst = qMax(m_Worst, m_Clock.restart() - 5); });
    }
    void start()
    {
        m_Worst = 0;
        m_Clock.start();
        m_Timer.start();
    }
    qint64 stop()
    {
        m_Timer.stop();
        return m_Worst;
    }

private:
    QTimer m_Timer;
    QElapsedTimer m_Clock;
    qint64 m_Worst = 0;
};

#endif // STALLMETER_H
