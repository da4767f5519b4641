#include "AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>

QtMessageHandler messageHandler = nullptr;

namespace {

QBasicMutex clockMutex;
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// Guards the folder, the cleanup day and the write state below, and serialises the file writes.
// Never destroyed, so messages written while the process exits still find it.
QBasicMutex applog_mutex;
QString logFolderSetting;
int dailyKeepDays = -1;
QDate lastCleanupDay;
QString lastWriteError;

QString folderLocked()
{
    return logFolderSetting.isEmpty() ? QCoreApplication::applicationDirPath() % QStringLiteral("/log")
                                      : logFolderSetting;
}

// Straight to the standard error: through Qt's message stream it would come back here.
void report(const QString &text)
{
    const QByteArray line = (QCoreApplication::applicationName() % QStringLiteral(": ") % text % QLatin1Char('\n'))
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Appends the bytes to the file; an empty text when they are all on disk, else why not.
QString append(const QString &folder, const QString &path, const QByteArray &bytes)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(folder);
    QFile file(path);
    if (!file.open(AppLog::FileOpenMode))
        return QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString error = written ? QString() : QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    file.close();
    return error;
}

void removeExpired(const QString &path, int keepLogDays)
{
    QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return;
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    const QDateTime current = AppLog::now();
    for (const QString &name : names) {
        const QString filePath = path % QLatin1Char('/') % name;
        if (AppLog::daysOld(AppLog::creationTime(QFileInfo(filePath)), current) > keepLogDays)
            QFile::remove(filePath);
    }
}

// Set while this thread writes an entry, so that a message raised by the writing itself is only
// passed on instead of locking the log again.
thread_local bool writingEntry = false;

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtInfoMsg:
        return QStringLiteral("Info");
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    }
    return QString();
}

} // namespace

void AppLog::start()
{
    messageHandler = qInstallMessageHandler(outputMessage);
}

void AppLog::stop()
{
    qInstallMessageHandler(nullptr);
}

void AppLog::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker locker(&clockMutex);
    clockFunction() = std::move(clock);
}

QDateTime AppLog::now()
{
    std::function<QDateTime()> clock;
    {
        QMutexLocker locker(&clockMutex);
        clock = clockFunction();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QString AppLog::stamp()
{
    return now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

qint64 AppLog::daysOld(const QDateTime &created, const QDateTime &now)
{
    if (!created.isValid() || !now.isValid())
        return 0;
    return created.toLocalTime().date().daysTo(now.toLocalTime().date());
}

QDateTime AppLog::creationTime(const QFileInfo &file)
{
    const QDateTime born = file.birthTime();
    return born.isValid() ? born : file.metadataChangeTime();
}

void AppLog::onClearLogFile(QString path, int keepLogDays)
{
    removeExpired(path, keepLogDays);
}

void AppLog::setFolder(const QString &folder)
{
    QMutexLocker locker(&applog_mutex);
    logFolderSetting = folder;
}

QString AppLog::folder()
{
    QMutexLocker locker(&applog_mutex);
    return folderLocked();
}

void AppLog::setDailyCleanup(int keepLogDays)
{
    const QDate today = now().date();
    QMutexLocker locker(&applog_mutex);
    dailyKeepDays = keepLogDays;
    lastCleanupDay = today;
}

QString AppLog::writeError()
{
    QMutexLocker locker(&applog_mutex);
    return lastWriteError;
}

void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (!writingEntry && QCoreApplication::instance()) {
        writingEntry = true;
        const QString level = levelWord(type);
        const QString contextText = QStringLiteral("File:(%1) Line:(%2) Function:%3")
                                        .arg(QString::fromUtf8(context.file), QString::number(context.line),
                                             QString::fromUtf8(context.function));
        const QDateTime current = AppLog::now();
        const QString stamp = QStringLiteral("(%1)").arg(current.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")));
        const QByteArray bytes = (contextText % QLatin1Char(' ') % msg % QLatin1Char(' ') % stamp
                                  % QStringLiteral("\r\n"))
                                     .toLocal8Bit();
        const QString fileName = QStringLiteral("%1_%2_%3_log.txt")
                                     .arg(QCoreApplication::applicationName(), level,
                                          current.toString(QStringLiteral("yyyy-MM-dd")));
        {
            QMutexLocker locker(&applog_mutex);
            const QString folder = folderLocked();
            if (dailyKeepDays >= 0 && current.date() != lastCleanupDay) {
                lastCleanupDay = current.date();
                removeExpired(folder, dailyKeepDays);
            }
            const QString error = append(folder, folder % QLatin1Char('/') % fileName, bytes);
            if (!error.isEmpty() && lastWriteError.isEmpty())
                report(QStringLiteral("log entries are lost: %1").arg(error));
            else if (error.isEmpty() && !lastWriteError.isEmpty())
                report(QStringLiteral("log entries are written again to %1").arg(folder));
            lastWriteError = error;
        }
        writingEntry = false;
    }
    if (messageHandler)
        messageHandler(type, context, msg);
}
