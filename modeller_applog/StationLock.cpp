#include "StationLock.h"

StationLock::StationLock(const QString &lockFile)
    : m_fileName(lockFile)
    , m_lock(lockFile)
{
    // Not by age: a station that has run for a day still holds its KV_DATA.
    m_lock.setStaleLockTime(0);
}

StationLock::Result StationLock::acquire()
{
    if (m_lock.tryLock(0))
        return Result::Locked;
    return m_lock.error() == QLockFile::LockFailedError ? Result::HeldByAnother : Result::Unavailable;
}
