/*
 * Lets one station at a time hold a lock file, by a system lock on the open file, so the lock ends
 * with its process even when the file stays behind. acquire() opens or makes the file, tries the
 * lock without waiting, and replaces what an earlier holder wrote with its own content(). On
 * success the handle is kept until release(), which the destructor calls too. Otherwise m_holder
 * names the process in the way, or m_errorText and m_operatorCause say what went wrong.
 */
#include "StationLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

StationLock::Result StationLock::retake()
{
    // acquire() opens the file anew and would run into this object's own lock, so that is let go
    // first.
    release();
    m_takenOver.clear();
    // acquire() sets this only when another station holds the lock; an older name would otherwise
    // linger.
    m_holder.clear();
    return acquire();
}

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What a holder writes: process id, program and host, one per line (the layout QLockFile used).
QByteArray content()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

struct Holder
{
    qint64 pid = 0;
    QString host;
};

// Only the process id decides. value() gives an empty entry for a missing line, so a file cut off
// after the id still parses, with an empty host. "4711\napp\npc\n" gives 4711 and pc; an id of 0
// or a word is turned down.
bool parse(const QByteArray &bytes, Holder *holder)
{
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = false;
    holder->pid = lines.value(0).trimmed().toLongLong(&ok);
    holder->host = QString::fromUtf8(lines.value(2).trimmed());
    return ok && holder->pid > 0;
}

QString describeHolder(const QByteArray &bytes)
{
    Holder holder;
    if (!parse(bytes, &holder))
        return QStringLiteral("a process that left no readable id");
    return holder.host.isEmpty() ? QStringLiteral("process %1").arg(holder.pid)
                                 : QStringLiteral("process %1 on %2").arg(holder.pid).arg(holder.host);
}

// Why a file whose lock was free was not simply the lock of a station that closed in order.
QString assessLeftover(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("it was empty");
    // An empty file would pass this test too (0 of 0 bytes), so it is sorted out before.
    if (bytes.count('\0') == bytes.size())
        return QStringLiteral("it held only NUL bytes");
    Holder holder;
    if (!parse(bytes, &holder))
        return QStringLiteral("it held no process id");
    // A process id from another host means nothing here, so the host is named with it.
    if (!holder.host.isEmpty() && holder.host != QSysInfo::machineHostName())
        return QStringLiteral("it came from host %1 (process %2)").arg(holder.host).arg(holder.pid);
    // Concluded from the free lock alone; the process is not looked up.
    return QStringLiteral("process %1, which held it, has ended").arg(holder.pid);
}

QString causeOf(int error)
{
#ifdef Q_OS_WIN
    switch (DWORD(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return QStringLiteral("磁盘已满");
    case ERROR_WRITE_PROTECT: return QStringLiteral("文件夹只读");
    case ERROR_ACCESS_DENIED: return QStringLiteral("没有写入权限");
    default: break;
    }
#else
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘已满");
    case EROFS: return QStringLiteral("文件夹只读");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case EIO: return QStringLiteral("磁盘读写错误");
    default: break;
    }
#endif
    return qt_error_string(error);
}

} // namespace

StationLock::StationLock(const QString &lockFile)
    : m_fileName(lockFile)
{ }

StationLock::~StationLock()
{
    release();
}

// One error, two texts: the failed step with the system's words, and a short cause for the
// operator.
void StationLock::fail(int error, const QString &what)
{
    m_errorText = QStringLiteral("%1: %2").arg(what, qt_error_string(error));
    m_operatorCause = causeOf(error);
}

#ifdef Q_OS_WIN

StationLock::Result StationLock::acquire()
{
    const std::wstring path = QDir::toNativeSeparators(m_fileName).toStdWString();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Attributes that cannot be read, as when nothing is there yet, are no refusal; CreateFileW()
    // decides then.
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        m_errorText = link ? QStringLiteral("it is a link") : QStringLiteral("it is a folder");
        m_operatorCause = link ? QStringLiteral("是符号链接") : QStringLiteral("是文件夹");
        return Result::Refused;
    }
    // No FILE_SHARE_DELETE: the file cannot vanish while a station holds it open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS succeeds either way and tells only through the last error whether the file was
    // there, so it is read before another call can change it.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (handle == INVALID_HANDLE_VALUE) {
        fail(int(GetLastError()), QStringLiteral("cannot open"));
        return Result::Unavailable;
    }
    // Read before the lock is tried, as the text serves both outcomes: to name the holder, or to
    // judge a leftover. A failed read counts as empty.
    QByteArray old(4096, '\0');
    DWORD read = 0;
    if (!ReadFile(handle, old.data(), DWORD(old.size()), &read, nullptr))
        read = 0;
    old.truncate(int(read));
    // A byte far beyond the content: a range lock on Windows also bars reading what it covers,
    // and the next station reads the holder from the file.
    OVERLAPPED range = {};
    // Puts the single locked byte at offset 4294967296; Windows allows a lock past the end of the
    // file.
    range.OffsetHigh = 1;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            m_holder = describeHolder(old);
            return Result::HeldByAnother;
        }
        fail(int(error), QStringLiteral("cannot lock"));
        return Result::Unavailable;
    }
    const QByteArray mine = content();
    DWORD written = 0;
    // Each step runs only if the one before it worked. SetEndOfFile() cuts at the pointer just set
    // to 0, so no tail of a longer old text remains.
    const bool recorded = SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER
        && SetEndOfFile(handle) && WriteFile(handle, mine.constData(), DWORD(mine.size()), &written, nullptr)
        && written == DWORD(mine.size()) && FlushFileBuffers(handle);
    if (!recorded) {
        fail(int(GetLastError()), QStringLiteral("cannot write"));
        CloseHandle(handle);
        return Result::Unavailable;
    }
    m_takenOver = existed ? assessLeftover(old) : QString();
    m_handle = handle;
    m_locked = true;
    return Result::Locked;
}

void StationLock::release()
{
    if (!m_locked)
        return;
    // Closing also gives up the lock. It has to precede the delete, which this handle, opened
    // without FILE_SHARE_DELETE, would itself prevent.
    CloseHandle(HANDLE(m_handle));
    m_handle = nullptr;
    m_locked = false;
    // Fails while another station has it open already, which is as it should be.
    DeleteFileW(QDir::toNativeSeparators(m_fileName).toStdWString().c_str());
}

#else

StationLock::Result StationLock::acquire()
{
    const QByteArray path = QFile::encodeName(m_fileName);
    // The last holder removes the file on its way out: a lock taken on a file that is no longer
    // at the name is worth nothing, so take it again on the one that is.
    for (int attempt = 0; attempt < 10; ++attempt) {
        bool created = false;
        // Tried without O_CREAT first, so that `created` tells a new file from a leftover.
        int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            created = fd >= 0;
            // Another process made the file between the two opens; the next round opens that one.
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP) {
                m_errorText = QStringLiteral("it is a symbolic link");
                m_operatorCause = QStringLiteral("是符号链接");
                return Result::Refused;
            }
            // A folder cannot be opened for writing, so it shows up here and not at the S_ISREG
            // test.
            if (error == EISDIR) {
                m_errorText = QStringLiteral("it is a folder");
                m_operatorCause = QStringLiteral("是文件夹");
                return Result::Refused;
            }
            fail(error, QStringLiteral("cannot open"));
            return Result::Unavailable;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            m_errorText = QStringLiteral("it is not a plain file");
            m_operatorCause = QStringLiteral("不是普通文件");
            return Result::Refused;
        }
        // LOCK_NB answers EWOULDBLOCK at once instead of waiting until the holder ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                // The holder may have the lock but not have written its lines yet;
                // describeHolder() then speaks of no readable id.
                QByteArray held(4096, '\0');
                const ssize_t n = ::pread(fd, held.data(), size_t(held.size()), 0);
                held.truncate(n > 0 ? int(n) : 0);
                ::close(fd);
                m_holder = describeHolder(held);
                return Result::HeldByAnother;
            }
            ::close(fd);
            fail(error, QStringLiteral("cannot lock"));
            return Result::Unavailable;
        }
        struct stat atName;
        // If the last holder unlinks the file between our open() and flock(), our lock sits on a
        // file without a name, and the next station could lock a new one beside us.
        if (::stat(path.constData(), &atName) != 0 || atName.st_ino != opened.st_ino
            || atName.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        QByteArray old(4096, '\0');
        const ssize_t n = ::pread(fd, old.data(), size_t(old.size()), 0);
        old.truncate(n > 0 ? int(n) : 0);
        const QByteArray mine = content();
        const bool recorded = ::ftruncate(fd, 0) == 0
            && ::pwrite(fd, mine.constData(), size_t(mine.size()), 0) == ssize_t(mine.size());
        if (!recorded) {
            // Kept before unlink() and close() can change it. Only a file made in this round is
            // removed; a leftover stays.
            const int error = errno;
            if (created)
                ::unlink(path.constData());
            ::close(fd);
            fail(error, QStringLiteral("cannot write"));
            return Result::Unavailable;
        }
        // A file made here has no past to report.
        m_takenOver = created ? QString() : assessLeftover(old);
        m_fd = fd;
        m_locked = true;
        return Result::Locked;
    }
    // Reached only when all ten rounds ended in `continue`.
    m_errorText = QStringLiteral("the file keeps being replaced");
    m_operatorCause = m_errorText;
    return Result::Unavailable;
}

void StationLock::release()
{
    // Lets retake() and the destructor call this with nothing held.
    if (!m_locked)
        return;
    // The name is removed only while it leads to the locked file; one that has been put there
    // since stays.
    const QByteArray path = QFile::encodeName(m_fileName);
    struct stat opened;
    struct stat atName;
    // Removed while still held, so the next station never takes a lock on a file about to go.
    if (::fstat(m_fd, &opened) == 0 && ::stat(path.constData(), &atName) == 0
        && atName.st_ino == opened.st_ino && atName.st_dev == opened.st_dev)
        ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}

#endif
