#ifndef LOGCLEANUP_H
#define LOGCLEANUP_H

#include <QDateTime>
#include <QString>

namespace applog {

// The daily clean-up of the log folder.
class LogCleanup
{
public:
    // Only the station's own day files (`<program>_<level>_<yyyy-MM-dd>_log.txt`), and only regular
    // ones: the folder may hold a technician's notes, and a link there leads to files that are not
    // the station's.
    static bool isStationLogFile(const QString &folder, const QString &name);
    // Removes the station's day files created more than `keepLogDays` days before `current`; nothing
    // in a folder that is a link.
    static void removeExpired(const QString &path, int keepLogDays, const QDateTime &current);

private:
    LogCleanup() = delete;
};

} // namespace applog

#endif // LOGCLEANUP_H
