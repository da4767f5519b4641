#ifndef BLOCKEDLOGFOLDER_H
#define BLOCKEDLOGFOLDER_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// A log folder that cannot be written, as `obstacle` says: "file" (a file in its place), "full" (its
// log files are links to /dev/full) or "permission" (read-only; root writes all the same). clear()
// takes the obstacle away again.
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
            for (const QString &name : logFiles)
                m_blocked = QFile::link(QStringLiteral("/dev/full"), name) && m_blocked;
        } else {
            m_blocked = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner) && m_blocked;
        }
    }
    BlockedLogFolder(const BlockedLogFolder &) = delete;
    BlockedLogFolder &operator=(const BlockedLogFolder &) = delete;

    bool isBlocked() const { return m_blocked; }
    bool clear()
    {
        if (m_obstacle == QLatin1String("file"))
            return QFile::remove(m_folder);
        if (m_obstacle == QLatin1String("full")) {
            bool ok = true;
            for (const QString &name : qAsConst(m_logFiles))
                ok = QFile::remove(name) && ok;
            return ok;
        }
        return QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString m_folder;
    QString m_obstacle;
    QStringList m_logFiles;
    bool m_blocked = false;
};

#endif // BLOCKEDLOGFOLDER_H
