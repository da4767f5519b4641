#include "LoginThrottle.h"

#include <QElapsedTimer>

LoginThrottle::LoginThrottle(std::function<qint64()> clock)
    : m_clock(std::move(clock))
{
    if (!m_clock) {
        QElapsedTimer started;
        started.start();
        m_clock = [started] { return started.elapsed(); };
    }
}

qint64 LoginThrottle::now() const
{
    return m_clock();
}

qint64 LoginThrottle::remainingMs() const
{
    if (!m_waiting)
        return 0;
    return qMax<qint64>(0, m_until - now());
}

bool LoginThrottle::failed()
{
    if (m_waiting && remainingMs() == 0) {
        // The wait is over: the count starts again, so one more wrong try does not lock at once.
        m_waiting = false;
        m_failures = 0;
    }
    ++m_failures;
    if (m_failures < MaxFailures)
        return false;
    m_waiting = true;
    m_until = now() + WaitMs;
    return true;
}

void LoginThrottle::succeeded()
{
    m_failures = 0;
    m_waiting = false;
}
