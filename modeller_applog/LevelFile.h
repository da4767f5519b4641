#ifndef LEVELFILE_H
#define LEVELFILE_H

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>

#include <memory>

#ifdef Q_OS_WIN
#include <QFile>
#else
#include <sys/types.h>
#endif

namespace applog {

// One open file per level: a line costs one write call, not an open and a close. The file is
// opened again at a new day or folder, after a failed write, and when the name no longer leads
// to it (removed or replaced underneath).
struct LevelFile
{
    QString path;
    QDate day;
    int generation = -1;
    qint64 checkedAt = 0;
    // Bytes in the file (counted from its size when opened) and the lines of its day dropped past the limit.
    qint64 written = 0;
    qint64 dropped = 0;
#ifdef Q_OS_WIN
    std::unique_ptr<QFile> file;
#else
    QByteArray nativePath;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
#endif

    bool isOpen() const;
    void close();
    // Still the file at its name? On Windows an open file cannot be removed or replaced.
    bool stillAtName() const;
    // Opens `path` for appending, making `folder` (owner-only) when missing; an empty text when open,
    // else why not.
    QString open(const QString &folder);
    // The whole line in one call; an empty text when it is in the file, else why not.
    QString write(const QByteArray &bytes);
};

} // namespace applog

#endif // LEVELFILE_H
