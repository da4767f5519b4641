/*
 * Keeps the station's files open to their owner alone and its writes off symbolic links. On Unix
 * openAppend() and tighten() change a mode through a descriptor, so the change lands on the very
 * file that was opened. tightenStationFiles() and wideStationFiles() share the walk in
 * visitStationFiles(): the first narrows modes, the second only reports them. Finished output goes
 * through place(), which asks targetRefusal() before it gives the file its name.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
QString octal(uint mode)
{
    // The mask drops the file type bits, so a st_mode of 0100644 is shown as 0644.
    return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}
#endif

// Every folder and file of the station under its two folders, in a fixed order: folders first.
void visitStationFiles(const QString &dataFolder, const QString &databaseFile, const QString &logFolder,
    const std::function<void(const QString &path, bool folder)> &visit)
{
    if (!dataFolder.isEmpty())
        visit(dataFolder, true);
    if (logFolder != dataFolder)
        visit(logFolder, true);
    // These names are visited whether or not they exist; both visitors pass over a path that
    // lstat() does not find.
    for (const char *suffix : {"", "-wal", "-shm", "-journal", ".lock"})
        visit(databaseFile + QLatin1String(suffix), false);
    // A log folder that is a link is refused as a whole; what lies behind it is not the station's.
    if (PrivateFiles::isLink(logFolder))
        return;
    const QStringList names =
        QDir(logFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = logFolder + QLatin1Char('/') + name;
        // A link among the logs is skipped without a word, while one at the fixed names above
        // reaches the visitor and is reported.
        if (!PrivateFiles::isLink(path))
            visit(path, false);
    }
}

#ifndef Q_OS_WIN
QString errorText(int error)
{
    return qt_error_string(error);
}
#endif

} // namespace

QString PrivateFiles::linkRefusal(const QString &path)
{
    return QStringLiteral("%1 是符号链接").arg(QDir::toNativeSeparators(path));
}

bool PrivateFiles::isLink(const QString &path)
{
    const QFileInfo info(path);
    // isSymLink() does not cover NTFS junctions, hence the second question.
    return info.isSymLink() || info.isJunction();
}

int PrivateFiles::openAppend(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    *error = QStringLiteral("not on Windows: %1").arg(path);
    return -1;
#else
    const QByteArray native = QFile::encodeName(path);
    // The 0600 counts only for a file made here. O_NOFOLLOW makes the call fail with ELOOP when
    // the last part of the name is a link.
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kept at once, since building the message may change errno.
        const int cause = errno;
        *error = cause == ELOOP ? linkRefusal(path)
                                : QStringLiteral("cannot open %1: %2").arg(path, errorText(cause));
        return -1;
    }
    struct stat st;
    // Asked of the descriptor, not of the name, so the answer is about the file that will be
    // written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return -1;
    }
    // Made before these rules, or by hand: the owner's alone from now on.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(fd, st.st_mode & 0700);
    return fd;
#endif
}

bool PrivateFiles::tighten(const QString &path, bool folder, QString *done, QString *error)
{
    // Cleared up front, so that true with an empty *done means nothing was changed.
    done->clear();
    if (isLink(path)) {
        *error = linkRefusal(path);
        return false;
    }
#ifdef Q_OS_WIN
    Q_UNUSED(folder)
    return true;
#else
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return true; // not there: nothing to tighten
    // 077 covers group and others: 0640 leaves 040 and is narrowed to 0600 below, while 0700
    // leaves nothing.
    if ((st.st_mode & 077) == 0)
        return true;
    // Another user's file is reported, not changed, even when this process runs as root and could
    // do it.
    if (st.st_uid != ::geteuid()) {
        *error = QStringLiteral("%1 is mode %2 and belongs to another user (uid %3): others may read it")
                     .arg(path, octal(st.st_mode))
                     .arg(st.st_uid);
        return false;
    }
    // Through a descriptor opened without following links: the name cannot be swapped in between.
    const int fd = ::open(
        native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO stands at the name.
    if (fd < 0 || ::fchmod(fd, st.st_mode & 0700) != 0) {
        // Saved before close(), which may set errno anew.
        const int cause = errno;
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("%1 is mode %2 and cannot be made owner-only: %3")
                     .arg(path, octal(st.st_mode), errorText(cause));
        return false;
    }
    ::close(fd);
    *done = QStringLiteral("%1: mode %2 -> %3").arg(path, octal(st.st_mode), octal(st.st_mode & 0700));
    return true;
#endif
}

PrivateFiles::Report PrivateFiles::tightenStationFiles(
    const QString &dataFolder, const QString &databaseFile, const QString &logFolder)
{
    Report report;
    visitStationFiles(dataFolder, databaseFile, logFolder, [&report](const QString &path, bool folder) {
        QString done;
        QString error;
        if (!tighten(path, folder, &done, &error)) {
            // Both lists grow together, so one index stands for the same fault in each.
            report.faults << error;
            report.faultPaths << QDir::toNativeSeparators(path);
        } else if (!done.isEmpty())
            report.changed << done;
    });
    return report;
}

QStringList PrivateFiles::wideStationFiles(
    const QString &dataFolder, const QString &databaseFile, const QString &logFolder)
{
    QStringList lines;
    visitStationFiles(dataFolder, databaseFile, logFolder, [&lines](const QString &path, bool folder) {
        if (isLink(path)) {
            lines << linkRefusal(path);
            return;
        }
#ifdef Q_OS_WIN
        Q_UNUSED(folder)
#else
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 077) == 0)
            return;
        const QString whose = st.st_uid == ::geteuid() ? QStringLiteral("the station makes it %1 at start")
                                                         .arg(folder ? QStringLiteral("0700") : QStringLiteral("0600"))
                                                   : QStringLiteral("it belongs to another user");
        lines << QStringLiteral("%1 is mode %2, others may read it: %3").arg(path, octal(st.st_mode), whose);
#endif
    });
    return lines;
}

QString PrivateFiles::targetRefusal(const QString &target, bool overwrite)
{
    // Links are asked for first because exists() follows them: a link to nothing would pass for a
    // free name.
    if (isLink(target))
        return linkRefusal(target);
    const QFileInfo info(target);
    if (!info.exists())
        return QString();
    if (!overwrite)
        return QStringLiteral("%1 exists already; give a new name (or --overwrite)").arg(target);
    // Permission to overwrite covers regular files only; a folder at the name is still refused.
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(target);
    return QString();
}

// Covers only bytes already handed to the system, so the caller flushes QFile's own buffer before
// this.
bool PrivateFiles::sync(QFile &file, QString *error)
{
#ifdef Q_OS_WIN
    const bool ok = ::_commit(file.handle()) == 0;
#else
    const bool ok = ::fsync(file.handle()) == 0;
#endif
    if (!ok)
        *error = QStringLiteral("sync failed");
    return ok;
}

bool PrivateFiles::place(const QString &part, const QString &target, bool overwrite, QString *error)
{
    const QString refusal = targetRefusal(target, overwrite);
    if (!refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
#ifdef Q_OS_WIN
    // QFile::rename() does not replace an existing file, so the old one has to go first.
    if (overwrite && QFileInfo::exists(target) && !QFile::remove(target)) {
        *error = QStringLiteral("cannot replace %1").arg(target);
        return false;
    }
    if (!QFile::rename(part, target)) {
        *error = QStringLiteral("cannot name the file %1").arg(target);
        return false;
    }
    return true;
#else
    // Both names have to lie on one filesystem, as neither link() nor rename() crosses from one to
    // another.
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(target);
    if (overwrite) {
        // rename() replaces the name itself, never what a link there would point to.
        if (::rename(from.constData(), to.constData()) != 0) {
            *error = QStringLiteral("cannot name the file %1: %2").arg(target, errorText(errno));
            return false;
        }
        return true;
    }
    // A hard link is made only where no name is, link or not, in one step.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    int cause = errno;
    // A stick formatted FAT has no hard links: the name is looked at once more, then taken.
    if (cause == EPERM || cause == EOPNOTSUPP || cause == EMLINK) {
        struct stat st;
        // Unlike link(), rename() replaces a file that is there, so the name has to be found free
        // first.
        if (::lstat(to.constData(), &st) != 0 && errno == ENOENT) {
            if (::rename(from.constData(), to.constData()) == 0)
                return true;
        } else {
            errno = EEXIST;
        }
        // Holds why rename() failed, or the EEXIST set just above.
        cause = errno;
    }
    if (cause == EEXIST)
        *error = isLink(target)
            ? linkRefusal(target)
            : QStringLiteral("%1 exists already; give a new name (or --overwrite)").arg(target);
    else
        *error = QStringLiteral("cannot name the file %1: %2").arg(target, errorText(cause));
    return false;
#endif
}
