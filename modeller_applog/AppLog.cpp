#include "AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTextStream>

QtMessageHandler messageHandler = nullptr;

namespace {

QBasicMutex clockMutex;
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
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
    QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return;
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    const QDateTime current = now();
    for (const QString &name : names) {
        const QString filePath = path % QLatin1Char('/') % name;
        if (daysOld(creationTime(QFileInfo(filePath)), current) > keepLogDays)
            QFile::remove(filePath);
    }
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
        const QString entry = contextText % QLatin1Char(' ') % msg % QLatin1Char(' ') % stamp;
        const QString folder = QCoreApplication::applicationDirPath() % QStringLiteral("/log");
        const QString fileName = QStringLiteral("%1_%2_%3_log.txt")
                                     .arg(QCoreApplication::applicationName(), level,
                                          current.toString(QStringLiteral("yyyy-MM-dd")));
        {
            // Never destroyed, so messages written while the process exits still find it.
            static QBasicMutex applog_mutex;
            QMutexLocker locker(&applog_mutex);
            if (!QDir(folder).exists())
                QDir().mkpath(folder);
            QFile file(folder % QLatin1Char('/') % fileName);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                QTextStream stream(&file);
                stream << entry << "\r\n";
                stream.flush();
                file.close();
            }
        }
        writingEntry = false;
    }
    if (messageHandler)
        messageHandler(type, context, msg);
}
