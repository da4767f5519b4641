#ifndef APPLOG_H
#define APPLOG_H

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "Singleton.h"

// Appends every message of Qt's message stream to "<executable dir>/log/<app>_<level>_<date>_log.txt".
class AppLog
{
public:
    void start();
    void stop();
    void onClearLogFile(QString path, int keepLogDays);

    // The clock that dates entries, names the files and ages them in the cleanup; tests set their own.
    // Passing an empty function restores the local wall clock.
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();

    // Midnights passed between a file's creation and now (23:55 yesterday is one day old at 00:05).
    static qint64 daysOld(const QDateTime &created, const QDateTime &now);
    // The file's birth time where the file system keeps one, else its last status change.
    static QDateTime creationTime(const QFileInfo &file);

private:
    friend class Singleton<AppLog>;
    friend struct QScopedPointerDeleter<AppLog>;

    AppLog() = default;
    ~AppLog() = default;
    AppLog(const AppLog &);
    AppLog &operator=(const AppLog &);
};

// The handler that start() replaced; null before start().
extern QtMessageHandler messageHandler;

void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

#endif // APPLOG_H
