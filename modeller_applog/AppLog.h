#ifndef APPLOG_H
#define APPLOG_H

#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "Singleton.h"

// Appends every message of Qt's message stream to "<folder>/<app>_<level>_<date>_log.txt"; the
// folder is "<executable dir>/log" unless the program sets another. The caller only formats the
// line and queues it; a thread of the log's own writes the lines in the order they came, each
// level's file of the day kept open, every line one unbuffered write. A fatal message waits for
// its line, and a crash (abort(), a fault) gives the writer time to file what was queued before it.
class AppLog
{
public:
    void start();
    void stop();
    void onClearLogFile(QString path, int keepLogDays);

    // Returns once every line logged before the call is in its file.
    static void flush();

    // The folder the files go to; an empty text restores "<executable dir>/log".
    static void setFolder(const QString &folder);
    static QString folder();
    // From now on the first entry of each new day first runs onClearLogFile(folder(), keepLogDays),
    // so a station that runs for weeks keeps no more files than one restarted every day.
    // A negative number turns it off (the default).
    static void setDailyCleanup(int keepLogDays);
    // Why the last entry could not be written (after the lines queued are written); empty while writing works. The first failure and
    // the first success after failures each write one line to the standard error.
    static QString writeError();
    // Each level's file of a day takes at most this many bytes; the lines past it are dropped and
    // counted, and the count is written as one line at the day's end or at exit. Tests set a smaller
    // figure; 0 restores the default.
    static constexpr qint64 DefaultDayLimitBytes = 50LL * 1024 * 1024;
    static void setDayLimit(qint64 bytes);
    // Binary: the bytes written are the bytes in the file ("\r\n" stays "\r\n" on Windows too).
    static constexpr QIODevice::OpenMode FileOpenMode = QIODevice::WriteOnly | QIODevice::Append;

    // The clock that dates entries, names the files and ages them in the cleanup; tests set their own.
    // Passing an empty function restores the local wall clock.
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();
    // now() as the debug lines of the programs begin with it, "yyyy-MM-dd hh:mm:ss".
    static QString stamp();

    // Midnights passed between a file's creation and now (23:55 yesterday is one day old at 00:05).
    static qint64 daysOld(const QDateTime &created, const QDateTime &now);
    // The file's birth time where the file system keeps one, else its last status change.
    static QDateTime creationTime(const QFileInfo &file);

private:
    friend class Singleton<AppLog>;
    friend struct QScopedPointerDeleter<AppLog>;

    AppLog() = default;
    ~AppLog();
    AppLog(const AppLog &);
    AppLog &operator=(const AppLog &);
};

// The handler that start() replaced; null before start().
extern QtMessageHandler messageHandler;

void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

#endif // APPLOG_H
