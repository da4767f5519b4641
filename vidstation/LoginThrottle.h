#ifndef LOGINTHROTTLE_H
#define LOGINTHROTTLE_H

#include <QString>
#include <QtGlobal>

#include <functional>

// Wrong passwords in a row make the login wait before it accepts the next try, longer the more there
// are (30 s after 5, 5 minutes after 10, 15 minutes after 15 and every 5 more), so guessing at the
// gate's keyboard takes days instead of seconds. The count and the end of the wait survive a restart:
// they are kept as one text (state()) that the owner stores.
class LoginThrottle
{
public:
    static constexpr int MaxFailures = 5;
    static constexpr int WaitMs = 30000;

    // `clock` gives the wall clock in milliseconds since the epoch (kept across restarts); empty:
    // the system's. `state` is a text state() returned before; anything else starts afresh.
    explicit LoginThrottle(std::function<qint64()> clock = {}, const QString &state = QString());

    // Milliseconds left of the wait; 0 when a try is accepted. Never more than the wait itself, so
    // a clock set back does not lock the login for longer.
    qint64 remainingMs() const;
    // A wrong try; every MaxFailures-th in a row starts a wait. True when it did.
    bool failed();
    void succeeded();
    int failuresInARow() const { return m_failures; }
    // The wait that the failures so far have earned, in milliseconds (0 before the first).
    qint64 waitMs() const { return waitAfter(m_failures); }
    static qint64 waitAfter(int failures);

    // "failures:end of the wait in ms since the epoch", for the owner to store.
    QString state() const;

private:
    qint64 now() const;

    std::function<qint64()> m_clock;
    int m_failures = 0;
    qint64 m_until = 0;
};

#endif // LOGINTHROTTLE_H
