#ifndef STATIONLOCK_H
#define STATIONLOCK_H

#include <QString>

// One station per KV_DATA: a second one would drive the same reader and the same server link.
// The lock is the kernel's (flock, LockFileEx) on the file beside KV_DATA, so it ends with the
// process that holds it, however that process ends; the file's content (process id, program,
// host) only names the holder in the messages. Held until the object is destroyed.
class StationLock
{
public:
    enum class Result {
        Locked,        // this process holds the lock
        HeldByAnother, // another running station holds it
        Refused,       // something other than a plain file stands at the name (a symbolic link)
        Unavailable    // the lock cannot be taken or recorded (full disk, read-only folder)
    };

    explicit StationLock(const QString &lockFile);
    ~StationLock();
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    Result acquire();
    // The lock again, on the file that stands at the name now, after the one held was removed or
    // replaced (a removed file's lock keeps nobody out).
    Result retake();
    QString fileName() const { return m_fileName; }
    // Why the lock was refused or unavailable: the system's words, for the log.
    QString errorText() const { return m_errorText; }
    // The same for the operator: a short Chinese cause ("磁盘已满", "文件夹只读", ...).
    QString operatorCause() const { return m_operatorCause; }
    // What the file held before this process took it, when that was not a clean lock of its own
    // (empty, unreadable, another host's, a killed station's): one line for the log, else empty.
    QString takenOver() const { return m_takenOver; }
    // The holder that the file names (process id and host) when another station holds the lock.
    QString holder() const { return m_holder; }

private:
    void fail(int error, const QString &what);
    void release();

    QString m_fileName;
    QString m_errorText;
    QString m_operatorCause;
    QString m_takenOver;
    QString m_holder;
    bool m_locked = false;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

#endif // STATIONLOCK_H
