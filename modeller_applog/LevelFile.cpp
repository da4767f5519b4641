/*
 * Keeps one log file open for appending and counts its bytes. The caller sets path, calls open(),
 * and calls write() only while isOpen() holds; a file still open is closed before it is opened
 * again. On Unix open() also notes the device and inode that stillAtName() later compares with the
 * name. A failed write closes the file, so isOpen() then tells the caller to open anew.
 */
#include "LevelFile.h"

#include "AppLog.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace applog {

bool LevelFile::isOpen() const
{
#ifdef Q_OS_WIN
    return file != nullptr;
#else
    return fd >= 0;
#endif
}

void LevelFile::close()
{
#ifdef Q_OS_WIN
    file.reset();
#else
    if (fd >= 0)
        ::close(fd);
    fd = -1;
#endif
}

bool LevelFile::stillAtName() const
{
#ifdef Q_OS_WIN
    return true;
#else
    struct stat st;
    // Both numbers are compared, because an inode number is unique only within its device.
    return ::stat(nativePath.constData(), &st) == 0 && st.st_ino == inode && st.st_dev == device;
#endif
}

QString LevelFile::open(const QString &folder)
{
    // Nothing is written through a link planted at the folder's or the file's name.
    if (PrivateFiles::isLink(folder))
        return PrivateFiles::linkRefusal(folder);
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return QStringLiteral("cannot create the folder %1").arg(folder);
        QString done;
        QString error;
        PrivateFiles::tighten(folder, true, &done, &error);
    }
#ifdef Q_OS_WIN
    if (PrivateFiles::isLink(path))
        return PrivateFiles::linkRefusal(path);
    auto opened = std::make_unique<QFile>(path);
    if (!opened->open(AppLog::FileOpenMode | QIODevice::Unbuffered))
        return QStringLiteral("cannot open %1: %2").arg(path, opened->errorString());
    written = opened->size();
    file = std::move(opened);
#else
    nativePath = QFile::encodeName(path);
    QString error;
    fd = PrivateFiles::openAppend(path, &error);
    if (fd < 0)
        return error;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        device = st.st_dev;
        inode = st.st_ino;
        // Counting goes on from what is there: 900 bytes found and a line of 100 make 1000.
        written = st.st_size;
    }
#endif
    return QString();
}

QString LevelFile::write(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    if (file->write(bytes) == bytes.size()) {
        written += bytes.size();
        return QString();
    }
    const QString error = QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
#else
    ssize_t done;
    // A signal that comes before any byte is written gives EINTR; the same line is then tried
    // again.
    do {
        done = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (done < 0 && errno == EINTR);
    if (done == ssize_t(bytes.size())) {
        written += done;
        return QString();
    }
    // A short write is what a disk that has just filled up gives; the rest would fail anyway.
    const int error_number = done < 0 ? errno : ENOSPC;
    const QString error = QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(error_number));
#endif
    // Comes after the error text is built, since on Windows it destroys the QFile that text is
    // read from.
    close();
    return error;
}

} // namespace applog
