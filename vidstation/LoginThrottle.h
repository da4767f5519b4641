#ifndef LOGINTHROTTLE_H
#define LOGINTHROTTLE_H

#include <QtGlobal>

#include <functional>

// Wrong passwords in a row make the login wait before it accepts the next try, so guessing at
// the gate's keyboard takes hours instead of seconds.
class LoginThrottle
{
public:
    static constexpr int MaxFailures = 5;
    static constexpr int WaitMs = 30000;

    // `clock` gives monotonic milliseconds; empty: a steady clock of the process.
    explicit LoginThrottle(std::function<qint64()> clock = {});

    // Milliseconds left of the wait; 0 when a try is accepted.
    qint64 remainingMs() const;
    // A wrong try; the MaxFailures-th in a row starts the wait. True when it did.
    bool failed();
    void succeeded();
    int failuresInARow() const { return m_failures; }

private:
    qint64 now() const;

    std::function<qint64()> m_clock;
    int m_failures = 0;
    qint64 m_until = 0;
    bool m_waiting = false;
};

#endif // LOGINTHROTTLE_H
