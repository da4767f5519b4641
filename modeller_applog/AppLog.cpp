#include "AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTextCodec>

#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QtMessageHandler messageHandler = nullptr;

namespace {

QBasicMutex clockMutex;
// Set while a test's clock is installed, so that the wall clock needs no lock.
std::atomic<bool> clockInstalled {false};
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
    const QByteArray line =
        (QCoreApplication::applicationName() % QStringLiteral(": ") % text % QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// One open file per level: a line costs one write call, not an open and a close. The file is
// opened again at a new day or folder, after a failed write, and when the name no longer leads
// to it (removed or replaced underneath).
struct LevelFile
{
    QString path;
    QDate day;
    int generation = -1;
    qint64 checkedAt = 0;
#ifdef Q_OS_WIN
    std::unique_ptr<QFile> file;
#else
    QByteArray nativePath;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
#endif

    bool isOpen() const
    {
#ifdef Q_OS_WIN
        return file != nullptr;
#else
        return fd >= 0;
#endif
    }
    void close()
    {
#ifdef Q_OS_WIN
        file.reset();
#else
        if (fd >= 0)
            ::close(fd);
        fd = -1;
#endif
    }
    // Still the file at its name? On Windows an open file cannot be removed or replaced.
    bool stillAtName() const
    {
#ifdef Q_OS_WIN
        return true;
#else
        struct stat st;
        return ::stat(nativePath.constData(), &st) == 0 && st.st_ino == inode && st.st_dev == device;
#endif
    }
    QString open(const QString &folder)
    {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            return QStringLiteral("cannot create the folder %1").arg(folder);
#ifdef Q_OS_WIN
        auto opened = std::make_unique<QFile>(path);
        if (!opened->open(AppLog::FileOpenMode | QIODevice::Unbuffered))
            return QStringLiteral("cannot open %1: %2").arg(path, opened->errorString());
        file = std::move(opened);
#else
        nativePath = QFile::encodeName(path);
        fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return QStringLiteral("cannot open %1: %2").arg(path, qt_error_string(errno));
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            device = st.st_dev;
            inode = st.st_ino;
        }
#endif
        return QString();
    }
    // The whole line in one call; an empty text when it is in the file, else why not.
    QString write(const QByteArray &bytes)
    {
#ifdef Q_OS_WIN
        if (file->write(bytes) == bytes.size())
            return QString();
        const QString error = QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
#else
        ssize_t written;
        do {
            written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        } while (written < 0 && errno == EINTR);
        if (written == ssize_t(bytes.size()))
            return QString();
        // A short write is what a disk that has just filled up gives; the rest would fail anyway.
        const int error_number = written < 0 ? errno : ENOSPC;
        const QString error = QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(error_number));
#endif
        close();
        return error;
    }
};

constexpr qint64 kNameCheckMs = 50;
constexpr int kLevelCount = 6; // the five levels and the one without a word
LevelFile levelFiles[kLevelCount];
int folderGeneration = 0;
QDate openDay;

int levelIndex(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 0;
    case QtInfoMsg: return 1;
    case QtWarningMsg: return 2;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 4;
    }
    return 5;
}

void closeAllLocked()
{
    for (LevelFile &file : levelFiles)
        file.close();
}

// The time stamp and the day, formatted once a second rather than for every line.
qint64 stampSecond = std::numeric_limits<qint64>::min();
QByteArray stampBytes;
QDate stampDay;

void removeExpired(const QString &path, int keepLogDays)
{
    QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return;
    const QStringList names = dir.entryList(QStringList {QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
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
    case QtDebugMsg: return QStringLiteral("Debug");
    case QtInfoMsg: return QStringLiteral("Info");
    case QtWarningMsg: return QStringLiteral("Warning");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral("Fatal");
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
    clockInstalled = bool(clock);
    clockFunction() = std::move(clock);
}

QDateTime AppLog::now()
{
    if (!clockInstalled.load(std::memory_order_relaxed))
        return QDateTime::currentDateTime();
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
    ++folderGeneration;
    closeAllLocked();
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
        const bool testClock = clockInstalled.load(std::memory_order_relaxed);
        const QDateTime clockTime = testClock ? AppLog::now() : QDateTime();
        const qint64 ms = testClock ? clockTime.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
#ifdef Q_OS_WIN
        // The ANSI code page of a Windows PC cannot hold the Chinese texts: UTF-8 as everywhere else.
        static const bool utf8Locale = true;
#else
        static const bool utf8Locale = QTextCodec::codecForLocale()->mibEnum() == 106;
#endif
        QByteArray bytes;
        bytes.reserve(160 + msg.size() * 3);
        bytes += "File:(";
        if (utf8Locale) {
            bytes += context.file;
            bytes += ") Line:(";
            bytes += QByteArray::number(context.line);
            bytes += ") Function:";
            bytes += context.function;
            bytes += ' ';
            bytes += msg.toUtf8();
        } else {
            bytes += (QString::fromUtf8(context.file) % QStringLiteral(") Line:(")
                % QString::number(context.line) % QStringLiteral(") Function:")
                % QString::fromUtf8(context.function) % QLatin1Char(' ') % msg)
                         .toLocal8Bit();
        }
        bytes += ' ';
        const int index = levelIndex(type);
        {
            QMutexLocker locker(&applog_mutex);
            const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
            if (testClock || second != stampSecond) {
                const QDateTime current =
                    testClock ? clockTime : QDateTime::fromMSecsSinceEpoch(second * 1000);
                stampSecond = testClock ? std::numeric_limits<qint64>::min() : second;
                const QString stamp = QStringLiteral("(%1)\r\n")
                                          .arg(current.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")));
                stampBytes = utf8Locale ? stamp.toUtf8() : stamp.toLocal8Bit();
                stampDay = current.date();
            }
            bytes += stampBytes;
            const QString folder = folderLocked();
            if (stampDay != openDay) {
                // Yesterday's files are closed before the cleanup may remove them.
                closeAllLocked();
                openDay = stampDay;
            }
            if (dailyKeepDays >= 0 && stampDay != lastCleanupDay) {
                lastCleanupDay = stampDay;
                removeExpired(folder, dailyKeepDays);
            }
            LevelFile &file = levelFiles[index];
            if (file.day != stampDay || file.generation != folderGeneration) {
                file.close();
                file.day = stampDay;
                file.generation = folderGeneration;
                file.path = folder % QLatin1Char('/')
                    % QStringLiteral("%1_%2_%3_log.txt")
                          .arg(QCoreApplication::applicationName(), levelWord(type),
                              stampDay.toString(QStringLiteral("yyyy-MM-dd")));
            }
            // Looking up the name costs more than the write (and makes the kernel stamp the file
            // at every write after it), so it is looked up every 50 ms, not for every line.
            if (file.isOpen() && (testClock || ms - file.checkedAt >= kNameCheckMs || ms < file.checkedAt)) {
                file.checkedAt = ms;
                if (!file.stillAtName())
                    file.close();
            }
            QString error;
            if (!file.isOpen()) {
                file.checkedAt = ms;
                error = file.open(folder);
            }
            if (error.isEmpty())
                error = file.write(bytes);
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
