#include "AppLog.h"

#include "CrashWait.h"
#include "LevelFile.h"
#include "LogBurst.h"
#include "LogCleanup.h"
#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTextCodec>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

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

constexpr qint64 kNameCheckMs = 50;
constexpr int kLevelCount = 6; // the five levels and the one without a word
applog::LevelFile levelFiles[kLevelCount];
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
LogBurst bursts; // under queueLock(): lines are folded before they are queued

// Whether the file's text is UTF-8 as it stands. The ANSI code page of a Windows PC cannot hold the
// Chinese texts: there it is UTF-8 as everywhere else.
bool isUtf8Locale()
{
#ifdef Q_OS_WIN
    return true;
#else
    static const bool utf8 = QTextCodec::codecForLocale()->mibEnum() == 106;
    return utf8;
#endif
}

QByteArray fileText(const QString &text)
{
    return isUtf8Locale() ? text.toUtf8() : text.toLocal8Bit();
}

// One entry without a source, as the log itself writes it.
QByteArray ownEntry(const QString &text, const QDateTime &at)
{
    return fileText(QStringLiteral("File:() Line:(0) Function: ") % text % QStringLiteral(" (")
        % at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")) % QStringLiteral(")\r\n"));
}

// The day of this file is over (or the run): how many lines the limit kept out, past the limit itself.
void finishDayLocked(applog::LevelFile &file, const QDateTime &at)
{
    if (file.dropped > 0 && file.isOpen())
        file.write(ownEntry(
            QStringLiteral("log limit reached, further lines of this day dropped: %1").arg(file.dropped),
            at));
    file.dropped = 0;
}

void closeAllLocked(const QDateTime &at)
{
    for (applog::LevelFile &file : levelFiles) {
        finishDayLocked(file, at);
        file.close();
    }
}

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
// `at` may be empty: the time is then ms.
void writeEntryLocked(int index, const QByteArray &bytes, qint64 ms, bool testClock, const QString &folder,
    const QDate &day, const QDateTime &at)
{
    const QtMsgType type = typeOfIndex(index);
    applog::LevelFile &file = levelFiles[index];
    if (file.day != day || file.generation != folderGeneration) {
        finishDayLocked(file, at.isValid() ? at : QDateTime::fromMSecsSinceEpoch(ms));
        file.close();
        file.day = day;
        file.generation = folderGeneration;
        file.path = folder % QLatin1Char('/')
            % QStringLiteral("%1_%2_%3_log.txt")
                  .arg(QCoreApplication::applicationName(), levelWord(type),
                      day.toString(QStringLiteral("yyyy-MM-dd")));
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

// One message as the caller left it: the whole line, and what the writer needs to file it.
struct Entry
{
    int index = 0;
    QByteArray bytes;
    QString text; // the message alone, for the folding of bursts
    qint64 ms = 0;
    QDate day;
    QDateTime at; // set under a test's clock only; else the time is ms
    bool testClock = false;
};

// Files one entry: day change, cleanup, folding, the limit and the write. Under applog_mutex.
void fileEntryLocked(const Entry &entry)
{
    const QString folder = folderLocked();
    // Turning the time into a date-time costs more than the write: only for the lines that need one.
    QDateTime at = entry.testClock ? entry.at : QDateTime();
    const auto when = [&at, &entry] {
        if (!at.isValid())
            at = QDateTime::fromMSecsSinceEpoch(entry.ms);
        return at;
    };
    if (entry.day != openDay) {
        // Yesterday's files are closed before the cleanup may remove them.
        closeAllLocked(when());
        openDay = entry.day;
    }
    if (dailyKeepDays >= 0 && entry.day != lastCleanupDay) {
        lastCleanupDay = entry.day;
        applog::LogCleanup::removeExpired(folder, dailyKeepDays, when());
    }
    // Each level's file of a day has a limit: the disk holds the log of a day whatever happens.
    writeEntryLocked(entry.index, entry.bytes, entry.ms, entry.testClock, folder, entry.day, at);
}

// The callers only format and queue; one thread of the log's own opens and writes the files, so
// a slow or failing disk holds up no caller. The queue is bounded: past it a caller waits for
// room rather than a line being lost.
constexpr qint64 kQueueLimitBytes = 4 * 1024 * 1024;
// Never destroyed, as the conditions: the writer may still wait on them while the process exits.
QMutex &queueLock()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}
QWaitCondition &entriesQueued()
{
    static QWaitCondition *condition = new QWaitCondition;
    return *condition;
}
QWaitCondition &entriesWritten()
{
    static QWaitCondition *condition = new QWaitCondition;
    return *condition;
}
QVector<Entry> &queue()
{
    static QVector<Entry> *entries = new QVector<Entry>;
    return *entries;
}
qint64 queuedBytes = 0;
std::thread *writer = nullptr;
bool writerStopping = false;
// Past exit(): no thread is left to count on, the caller files its entry itself.
bool writingInline = false;
// Lines queued and lines filed; a crash waits for the second to reach the first.
std::atomic<quint64> entriesIn {0};
std::atomic<quint64> entriesOut {0};
// The time stamp and the day, formatted once a second rather than for every line (under queueLock()).
qint64 stampSecond = std::numeric_limits<qint64>::min();
QByteArray stampBytes;
QDate stampDay;

// Set on the writer's thread, and on a thread while it hands in an entry, so that a message
// raised by the log itself is only passed on instead of coming back into it.
thread_local bool writingEntry = false;
thread_local bool onWriterThread = false;

void writerLoop()
{
    onWriterThread = true;
    writingEntry = true;
    QVector<Entry> batch;
    for (;;) {
        {
            QMutexLocker locker(&queueLock());
            while (queue().isEmpty() && !writerStopping)
                entriesQueued().wait(&queueLock());
            if (queue().isEmpty())
                return;
            batch.swap(queue());
            queuedBytes = 0;
        }
        {
            QMutexLocker locker(&applog_mutex);
            for (const Entry &entry : qAsConst(batch))
                fileEntryLocked(entry);
        }
        {
            QMutexLocker locker(&queueLock());
            entriesOut += quint64(batch.size());
        }
        // Both the callers waiting for room and those waiting for their lines to be on disk.
        entriesWritten().wakeAll();
        batch.clear();
    }
}

// Until every entry handed in before the call is in its file.
void waitWritten()
{
    if (onWriterThread)
        return;
    QMutexLocker locker(&queueLock());
    const quint64 target = entriesIn;
    while (entriesOut < target)
        entriesWritten().wait(&queueLock());
}

void finishRun();

// At exit() (the run's end without an application object's destruction): what is queued is
// written, and whatever comes later is written by its caller.
void writeInlineFromNowOn()
{
    waitWritten();
    QMutexLocker locker(&queueLock());
    writingInline = true;
}

bool onWriterThreadNow()
{
    return onWriterThread;
}

// Under queueLock(): the writer runs from the first entry on, until the run ends.
void ensureWriterLocked()
{
    if (writer)
        return;
    static bool onceInstalled = false;
    if (!onceInstalled) {
        onceInstalled = true;
        // A crash (abort(), a fatal message, a fault): the lines already handed in are what tells
        // why, so the crashing thread gives the writer time to file them.
        applog::CrashWait::install({&entriesIn, &entriesOut, onWriterThreadNow});
        std::atexit(writeInlineFromNowOn);
    }
    writerStopping = false;
    writer = new std::thread(writerLoop);
    qAddPostRoutine(finishRun);
}

void handIn(Entry &&entry, bool waitUntilWritten)
{
    QMutexLocker locker(&queueLock());
    const qint64 second = entry.ms >= 0 ? entry.ms / 1000 : (entry.ms - 999) / 1000;
    if (entry.testClock || second != stampSecond) {
        const QDateTime current = entry.testClock ? entry.at : QDateTime::fromMSecsSinceEpoch(second * 1000);
        stampSecond = entry.testClock ? std::numeric_limits<qint64>::min() : second;
        stampBytes = fileText(
            QStringLiteral("(%1)\r\n").arg(current.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd"))));
        stampDay = current.date();
    }
    entry.bytes += stampBytes;
    entry.day = stampDay;
    // A flood of one text (a server sending replies without end) is folded here, before it is
    // queued: the callers are not held up by lines that are only counted.
    QList<LogBurst::Fold> folds;
    const bool admitted = bursts.admit(entry.index, entry.text, entry.ms, &folds);
    QVector<Entry> entries;
    entries.reserve(folds.size() + 1);
    for (const LogBurst::Fold &fold : qAsConst(folds)) {
        Entry folded;
        folded.index = fold.level;
        folded.ms = entry.ms;
        folded.day = entry.day;
        folded.at = entry.at;
        folded.testClock = entry.testClock;
        folded.bytes = ownEntry(
            LogBurst::foldText(fold), entry.testClock ? entry.at : QDateTime::fromMSecsSinceEpoch(entry.ms));
        entries.append(std::move(folded));
    }
    if (admitted)
        entries.append(std::move(entry));
    if (entries.isEmpty())
        return;
    if (writingInline) {
        locker.unlock();
        QMutexLocker fileLocker(&applog_mutex);
        for (const Entry &one : qAsConst(entries))
            fileEntryLocked(one);
        return;
    }
    ensureWriterLocked();
    while (queuedBytes > kQueueLimitBytes)
        entriesWritten().wait(&queueLock());
    // The writer sleeps only on an empty queue: a line behind others needs no wake of its own.
    const bool wasEmpty = queue().isEmpty();
    quint64 mine = 0;
    for (Entry &one : entries) {
        queuedBytes += one.bytes.size() + one.text.size() * 2 + qint64(sizeof(Entry));
        queue().append(std::move(one));
        mine = ++entriesIn;
    }
    if (wasEmpty)
        entriesQueued().wakeOne();
    while (waitUntilWritten && entriesOut < mine)
        entriesWritten().wait(&queueLock());
}

// The run ends (the application object goes, before any static is destroyed): the writer files
// what is queued and ends; what the limit and the folding kept out is told in the files still open.
void finishRun()
{
    std::thread *ending = nullptr;
    {
        QMutexLocker locker(&queueLock());
        ending = writer;
        writerStopping = true;
    }
    entriesQueued().wakeAll();
    // Until it has ended, lines logged meanwhile still go to its queue; it ends once the queue is empty.
    if (ending)
        ending->join();
    QVector<Entry> left;
    {
        QMutexLocker locker(&queueLock());
        if (writer == ending)
            writer = nullptr;
        left.swap(queue());
        queuedBytes = 0;
    }
    delete ending;
    {
        QMutexLocker locker(&applog_mutex);
        for (const Entry &entry : qAsConst(left))
            fileEntryLocked(entry);
    }
    {
        QMutexLocker locker(&queueLock());
        entriesOut += quint64(left.size());
    }
    entriesWritten().wakeAll();
    QList<LogBurst::Fold> folds;
    {
        QMutexLocker queueLocker(&queueLock());
        folds = bursts.takeAll();
    }
    QMutexLocker locker(&applog_mutex);
    const QDateTime at = AppLog::now();
    for (const LogBurst::Fold &fold : folds) {
        applog::LevelFile &file = levelFiles[fold.level];
        if (file.isOpen() && file.written <= dayLimitBytes)
            file.write(ownEntry(LogBurst::foldText(fold), at));
    }
    for (applog::LevelFile &file : levelFiles)
        finishDayLocked(file, at);
}

} // namespace

AppLog::~AppLog() = default;

void AppLog::setDayLimit(qint64 bytes)
{
    waitWritten();
    QMutexLocker locker(&applog_mutex);
    dayLimitBytes = bytes > 0 ? bytes : DefaultDayLimitBytes;
}

void AppLog::start()
{
    messageHandler = qInstallMessageHandler(outputMessage);
}

void AppLog::stop()
{
    qInstallMessageHandler(nullptr);
}

void AppLog::flush()
{
    waitWritten();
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
    applog::LogCleanup::removeExpired(path, keepLogDays, now());
}

void AppLog::setFolder(const QString &folder)
{
    // The lines logged before go to the folder they were logged for.
    waitWritten();
    const QDateTime at = now();
    QMutexLocker locker(&applog_mutex);
    logFolderSetting = folder;
    ++folderGeneration;
    closeAllLocked(at);
}

QString AppLog::folder()
{
    QMutexLocker locker(&applog_mutex);
    return folderLocked();
}

void AppLog::setDailyCleanup(int keepLogDays)
{
    const QDate today = now().date();
    waitWritten();
    QMutexLocker locker(&applog_mutex);
    dailyKeepDays = keepLogDays;
    lastCleanupDay = today;
}

QString AppLog::writeError()
{
    waitWritten();
    QMutexLocker locker(&applog_mutex);
    return lastWriteError;
}

void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (!writingEntry && QCoreApplication::instance()) {
        writingEntry = true;
        Entry entry;
        entry.testClock = clockInstalled.load(std::memory_order_relaxed);
        if (entry.testClock)
            entry.at = AppLog::now();
        entry.ms = entry.testClock ? entry.at.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        const bool utf8Locale = isUtf8Locale();
        QByteArray &bytes = entry.bytes;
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
        entry.index = levelIndex(type);
        entry.text = msg;
        // Qt ends the process after a fatal message: it is on disk before this returns.
        handIn(std::move(entry), type == QtFatalMsg);
        writingEntry = false;
    }
    if (messageHandler)
        messageHandler(type, context, msg);
}
