#ifndef BLOCKEDLOGFOLDER_H
#define BLOCKEDLOGFOLDER_H

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// A log folder that cannot be written, as `obstacle` says: "file" (a file in its place), "full" (a
// small tmpfs mounted there and filled up; a link to /dev/full would be refused as a link) or
// "permission" (read-only; root writes all the same). clear() takes the obstacle away again.
class BlockedLogFolder
{
public:
    BlockedLogFolder(const QString &folder, const QString &obstacle, const QStringList &logFiles)
        : m_folder(folder)
        , m_obstacle(obstacle)
        , m_logFiles(logFiles)
    {
        if (obstacle == QLatin1String("file")) {
            QFile file(folder);
            m_blocked = file.open(QIODevice::WriteOnly);
            return;
        }
        m_blocked = QDir().mkdir(folder);
        if (obstacle == QLatin1String("full")) {
            m_mounted = m_blocked
                && QProcess::execute(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder})
                    == 0;
            m_blocked = m_mounted && fill();
        } else {
            m_blocked = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner) && m_blocked;
        }
    }
    ~BlockedLogFolder()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    BlockedLogFolder(const BlockedLogFolder &) = delete;
    BlockedLogFolder &operator=(const BlockedLogFolder &) = delete;

    bool isBlocked() const { return m_blocked; }
    bool clear()
    {
        if (m_obstacle == QLatin1String("file"))
            return QFile::remove(m_folder);
        if (m_obstacle == QLatin1String("full"))
            return QFile::remove(filler());
        return QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString filler() const { return m_folder + QStringLiteral("/.filler"); }
    bool fill()
    {
        QFile file(filler());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (int chunk = 16 * 1024; chunk >= 1; chunk /= 2) {
            const QByteArray bytes(chunk, 'x');
            while (file.write(bytes) == chunk && file.flush()) { }
            file.unsetError();
        }
        return true;
    }

    QString m_folder;
    QString m_obstacle;
    QStringList m_logFiles;
    bool m_blocked = false;
    bool m_mounted = false;
};

#endif // BLOCKEDLOGFOLDER_H
