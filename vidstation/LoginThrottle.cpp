#include "LoginThrottle.h"

#include <QDateTime>
#include <QStringList>

namespace {
// A stored count beyond this is taken as this: the wait does not grow past its last step anyway.
constexpr int kMaxCount = 1000000;
} // namespace

LoginThrottle::LoginThrottle(std::function<qint64()> clock, const QString &state)
    : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    const QStringList parts = state.split(QLatin1Char(':'));
    bool countOk = false;
    bool untilOk = false;
    const int failures = parts.size() == 2 ? parts.at(0).toInt(&countOk) : 0;
    const qint64 until = parts.size() == 2 ? parts.at(1).toLongLong(&untilOk) : 0;
    if (countOk && untilOk && failures >= 0) {
        m_failures = qMin(failures, kMaxCount);
        m_until = qMax<qint64>(0, until);
    }
}

qint64 LoginThrottle::now() const
{
    return m_clock();
}

qint64 LoginThrottle::waitAfter(int failures)
{
    if (failures < MaxFailures)
        return 0;
    if (failures < 2 * MaxFailures)
        return WaitMs;
    if (failures < 3 * MaxFailures)
        return 5 * 60 * 1000;
    return 15 * 60 * 1000;
}

qint64 LoginThrottle::remainingMs() const
{
    if (m_until == 0)
        return 0;
    return qBound<qint64>(0, m_until - now(), waitMs());
}

bool LoginThrottle::failed()
{
    // The count goes on after a wait: the next waits are longer.
    m_failures = qMin(m_failures + 1, kMaxCount);
    if (m_failures % MaxFailures != 0)
        return false;
    m_until = now() + waitMs();
    return true;
}

void LoginThrottle::succeeded()
{
    m_failures = 0;
    m_until = 0;
}

QString LoginThrottle::state() const
{
    return QStringLiteral("%1:%2").arg(m_failures).arg(m_until);
}
