#include "AppLog.h"

#include "LogBurst.h"
#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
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
        // Nothing is written through a link planted at the folder's or the file's name.
        if (PrivateFiles::isLink(folder))
            return PrivateFiles::linkRefusal(folder);
        if (!QFileInfo(folder).isDir()) {
            if (!QDir().mkpath(folder))
                return QStringLiteral("cannot create the folder %1").arg(folder);
            QString done;
            QString error;
            PrivateFiles::tighten(folder, true, &done, &error);
        }
#ifdef Q_OS_WIN
        if (PrivateFiles::isLink(path))
            return PrivateFiles::linkRefusal(path);
        auto opened = std::make_unique<QFile>(path);
        if (!opened->open(AppLog::FileOpenMode | QIODevice::Unbuffered))
            return QStringLiteral("cannot open %1: %2").arg(path, opened->errorString());
        written = opened->size();
        file = std::move(opened);
#else
        nativePath = QFile::encodeName(path);
        QString error;
        fd = PrivateFiles::openAppend(path, &error);
        if (fd < 0)
            return error;
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            device = st.st_dev;
            inode = st.st_ino;
            written = st.st_size;
        }
#endif
        return QString();
    }
    // The whole line in one call; an empty text when it is in the file, else why not.
    QString write(const QByteArray &bytes)
    {
#ifdef Q_OS_WIN
        if (file->write(bytes) == bytes.size()) {
            written += bytes.size();
            return QString();
        }
        const QString error = QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
#else
        ssize_t done;
        do {
            done = ::write(fd, bytes.constData(), size_t(bytes.size()));
        } while (done < 0 && errno == EINTR);
        if (done == ssize_t(bytes.size())) {
            written += done;
            return QString();
        }
        // A short write is what a disk that has just filled up gives; the rest would fail anyway.
        const int error_number = done < 0 ? errno : ENOSPC;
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

QtMsgType typeOfIndex(int index)
{
    static const QtMsgType types[] = {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg, QtFatalMsg};
    return index >= 0 && index < 5 ? types[index] : QtMsgType(-1);
}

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

qint64 dayLimitBytes = AppLog::DefaultDayLimitBytes;
LogBurst bursts;

// One entry without a source, as the log itself writes it.
QByteArray ownEntry(const QString &text, const QDateTime &at)
{
    return (QStringLiteral("File:() Line:(0) Function: ") % text % QStringLiteral(" (")
        % at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")) % QStringLiteral(")\r\n"))
        .toLocal8Bit();
}

// The day of this file is over (or the run): how many lines the limit kept out, past the limit itself.
void finishDayLocked(LevelFile &file, const QDateTime &at)
{
    if (file.dropped > 0 && file.isOpen())
        file.write(ownEntry(
            QStringLiteral("log limit reached, further lines of this day dropped: %1").arg(file.dropped),
            at));
    file.dropped = 0;
}

void closeAllLocked()
{
    const QDateTime at = AppLog::now();
    for (LevelFile &file : levelFiles) {
        finishDayLocked(file, at);
        file.close();
    }
}

// The time stamp and the day, formatted once a second rather than for every line.
qint64 stampSecond = std::numeric_limits<qint64>::min();
QByteArray stampBytes;
QDate stampDay;

// Only the station's own day files, and only regular ones: the folder may hold a technician's notes,
// and a link there leads to files that are not the station's.
bool isStationLogFile(const QString &folder, const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A(.+)_(Debug|Info|Warning|Critical|Fatal|)_\\d{4}-\\d{2}-\\d{2}_log\\.txt\\z"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch() || match.captured(1) != QCoreApplication::applicationName())
        return false;
    const QFileInfo info(folder % QLatin1Char('/') % name);
    return info.isFile() && !PrivateFiles::isLink(info.filePath());
}

void removeExpired(const QString &path, int keepLogDays)
{
    QDir dir(path);
    // A folder that is a link is not the station's log folder: nothing in it is removed.
    if (path.isEmpty() || !dir.exists() || PrivateFiles::isLink(path))
        return;
    const QStringList names = dir.entryList(QStringList {QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    const QDateTime current = AppLog::now();
    for (const QString &name : names) {
        if (!isStationLogFile(path, name))
            continue;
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

// Appends one entry to the file of its level and day, opening it when needed; reports a failure
// (and the recovery after one) once.
void writeEntryLocked(int index, const QByteArray &bytes, qint64 ms, bool testClock, const QString &folder)
{
    const QtMsgType type = typeOfIndex(index);
    LevelFile &file = levelFiles[index];
    if (file.day != stampDay || file.generation != folderGeneration) {
        finishDayLocked(file, AppLog::now());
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
    if (error.isEmpty() && file.written + bytes.size() > dayLimitBytes) {
        ++file.dropped;
        return;
    }
    if (error.isEmpty())
        error = file.write(bytes);
    if (!error.isEmpty() && lastWriteError.isEmpty())
        report(QStringLiteral("log entries are lost: %1").arg(error));
    else if (error.isEmpty() && !lastWriteError.isEmpty())
        report(QStringLiteral("log entries are written again to %1").arg(folder));
    lastWriteError = error;
}

// The run ends (the application object goes, before any static is destroyed): what the limit and
// the folding kept out is told in the files still open.
void finishRun()
{
    QMutexLocker locker(&applog_mutex);
    const QDateTime at = AppLog::now();
    const QList<LogBurst::Fold> folds = bursts.takeAll();
    for (const LogBurst::Fold &fold : folds) {
        LevelFile &file = levelFiles[fold.level];
        if (file.isOpen() && file.written <= dayLimitBytes)
            file.write(ownEntry(LogBurst::foldText(fold), at));
    }
    for (LevelFile &file : levelFiles)
        finishDayLocked(file, at);
}

} // namespace

AppLog::~AppLog() = default;

void AppLog::setDayLimit(qint64 bytes)
{
    QMutexLocker locker(&applog_mutex);
    dayLimitBytes = bytes > 0 ? bytes : DefaultDayLimitBytes;
}

void AppLog::start()
{
    messageHandler = qInstallMessageHandler(outputMessage);
    if (QCoreApplication::instance())
        qAddPostRoutine(finishRun);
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
            // A flood of one text (a server sending replies without end) is folded, and each level's
            // file of a day has a limit: the disk holds the log of a day whatever happens.
            QList<LogBurst::Fold> folds;
            const bool admitted = bursts.admit(index, msg, ms, &folds);
            if (!folds.isEmpty()) {
                const QDateTime at = testClock ? clockTime : QDateTime::fromMSecsSinceEpoch(ms);
                for (const LogBurst::Fold &fold : qAsConst(folds))
                    writeEntryLocked(
                        fold.level, ownEntry(LogBurst::foldText(fold), at), ms, testClock, folder);
            }
            if (admitted)
                writeEntryLocked(index, bytes, ms, testClock, folder);
        }
        writingEntry = false;
    }
    if (messageHandler)
        messageHandler(type, context, msg);
}
