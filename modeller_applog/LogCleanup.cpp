/*
 * Deletes expired day files from the log folder. removeExpired() lists the text files and puts
 * each name to isStationLogFile(), so a file goes only when its name, its program and its type fit
 * and its age is past the limit.
 */
#include "LogCleanup.h"

#include "AppLog.h"
#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringBuilder>

namespace applog {

bool LogCleanup::isStationLogFile(const QString &folder, const QString &name)
{
    // The greedy first group lets a program name contain underscores itself, and the empty
    // alternative accepts a name without a level.
    static const QRegularExpression pattern(
        QStringLiteral("\\A(.+)_(Debug|Info|Warning|Critical|Fatal|)_\\d{4}-\\d{2}-\\d{2}_log\\.txt\\z"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch() || match.captured(1) != QCoreApplication::applicationName())
        return false;
    const QFileInfo info(folder % QLatin1Char('/') % name);
    return info.isFile() && !PrivateFiles::isLink(info.filePath());
}

void LogCleanup::removeExpired(const QString &path, int keepLogDays, const QDateTime &current)
{
    QDir dir(path);
    // A folder that is a link is not the station's log folder: nothing in it is removed.
    if (path.isEmpty() || !dir.exists() || PrivateFiles::isLink(path))
        return;
    const QStringList names = dir.entryList(QStringList {QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!isStationLogFile(path, name))
            continue;
        const QString filePath = path % QLatin1Char('/') % name;
        // Strictly greater: with keepLogDays 30, a file 30 days old stays and one 31 days old
        // goes.
        if (AppLog::daysOld(AppLog::creationTime(QFileInfo(filePath)), current) > keepLogDays)
            QFile::remove(filePath);
    }
}

} // namespace applog
