#ifndef STATIONLOCK_H
#define STATIONLOCK_H

#include <QLockFile>
#include <QString>

// One station per KV_DATA: a second one would drive the same reader and the same server link.
// The lock file lies beside KV_DATA and is held until the object is destroyed. The lock of a killed
// station is taken over; the lock of a running one never ages out, however long it runs.
class StationLock
{
public:
    enum class Result {
        Locked,        // this process holds the lock
        HeldByAnother, // another running station holds it
        Unavailable    // the lock file cannot be made (read-only folder); the station runs without
    };

    explicit StationLock(const QString &lockFile);

    Result acquire();
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    QLockFile m_lock;
};

#endif // STATIONLOCK_H
