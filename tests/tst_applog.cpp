/*
 * Tests the AppLog message log against real files: the form of a line, one file per level and day,
 * cleanup by age, refusal of links, reports of failed writes, the day limit and the folding of
 * repeated texts. The tests steer AppLog through its static clock and folder, log through
 * outputMessage or Qt's macros, and read back with readLines, which flushes first. These settings
 * outlive a test, so cleanup() resets the clock, folder and daily cleanup. Cases that need a
 * process of their own start this program again with an argument that main() handles before Qt
 * Test begins.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "AppLog.h"
#include "blockedlogfolder.h"

namespace {

// The prefix of the log files written in this process, set as application name in initTestCase.
// Child processes do not set it, so their files begin with the name of their executable.
const QString kAppName = QStringLiteral("applogtest");
// Arguments that turn a started copy of this program into a writer; main() compares them
// literally.
const QString kWriterArg = QStringLiteral("--write-log");
const QString kCrashArg = QStringLiteral("--log-then-abort");
const QString kFloodArg = QStringLiteral("--flood-log");

// The folder used when no other is set: "log" beside the executable.
QString logFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/log");
}

QString logFile(const QString &level, const QDate &date)
{
    return logFolder()
        + QStringLiteral("/%1_%2_%3_log.txt")
              .arg(kAppName, level, date.toString(QStringLiteral("yyyy-MM-dd")));
}

// The lines in the file once the log's writer has filed every line logged so far.
QStringList readLines(const QString &path)
{
    // The log is written by a thread of its own, so without the flush a line just logged could
    // still be missing here.
    AppLog::flush();
    QFile file(path);
    // A missing file reads as no lines, so a size check catches it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLocal8Bit(file.readAll());
    // An unfinished last line turns the whole text into one marked entry. An existing but empty
    // file ends up here too and yields one entry, not none.
    if (!text.endsWith(QStringLiteral("\r\n")))
        return {QStringLiteral("<unterminated>") + text};
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting after the final line end leaves an empty piece: "a\r\nb\r\n" gives "a", "b" and
    // "". A lone "\n" inside a message does not split it.
    lines.removeLast();
    return lines;
}

// Deletes by this test's prefix, so files that other programs put in the shared folder stay.
void removeOwnFiles()
{
    QDir dir(logFolder());
    const QStringList names = dir.entryList({kAppName + QStringLiteral("_*")}, QDir::Files);
    for (const QString &name : names)
        dir.remove(name);
}

// Captures file, line number, function, message and time stamp, in that order. The message must be
// a single word: the function part is greedy and would swallow the earlier words of a longer one.
// "Function:int main() hello (" gives "int main()" and "hello". The day name at the end of the
// stamp may have any spelling.
const QRegularExpression kLine(QStringLiteral("^File:\\((.*)\\) Line:\\((\\d+)\\) Function:(.*) (\\S+) "
                                              "\\((\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d .+)\\)$"));

// The process's standard error redirected into a file while it lives.
class StderrCapture
{
public:
    // Works on descriptor 2 itself, so it catches what is written there by whatever route, not
    // just through one stream object.
    StderrCapture()
    {
        m_file.open();
        // Sends text still buffered to the old target before the descriptor is switched, or it
        // would land in the capture.
        std::fflush(stderr);
        // Keeps a second descriptor on the original standard error, which the destructor needs to
        // put it back.
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    // The order counts: flush into the file first, then restore descriptor 2, then close the spare
    // one.
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    QString text()
    {
        std::fflush(stderr);
        // Reads through a second QFile, because descriptor 2 shares its position with m_file;
        // seeking there would move the place where the next output goes.
        QFile file(m_file.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each data
// row. A slot ending in _data supplies the rows for the test of the same name.
class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lineFields_data();
    void lineFields();
    void fiveLevelsFiveFiles();
    void unknownLevelLeavesWordEmpty();
    void afterMidnightNextFile();
    void stampReadsTheLogClock();
    void startChainsToPreviousHandler();
    void missingFolderCreated();
    void twoThreadsCompleteLines();

    void daysOld_data();
    void daysOld();
    void creationTimeOfNewFile();
    void cleanupDeletesOnlyOwnOldLogs();
    void cleanupLeavesALinkedFolder();
    void linksRefused_data();
    void linksRefused();
    void filesOwnerOnly();
    void dayLimit();
    void burstFolded();
    void limitAndFoldToldAtExit();
    void cleanupMissingFolder();

    void bytesOnDiskAsWritten();
    void writeFailureReportedOnce_data();
    void writeFailureReportedOnce();
    void cleanupAtDayChange_data();
    void cleanupAtDayChange();

    void removedFileRecreated_data();
    void removedFileRecreated();
    void dayChangeClosesYesterdaysFiles();
    void lineBeforeACrashIsOnDisk_data();
    void lineBeforeACrashIsOnDisk();
};

void TestAppLog::initTestCase()
{
    // Has to come before the first logged line, since the file names that the tests look for start
    // with this name.
    QCoreApplication::setApplicationName(kAppName);
    messageHandler = nullptr;
}

// Clears what an aborted earlier run may have left, so that counts of files and lines start from
// nothing.
void TestAppLog::init()
{
    removeOwnFiles();
}

void TestAppLog::cleanup()
{
    // Runs even when a check has failed and left the test early. An empty function brings back the
    // real clock, which matters because several tests install clocks that read a local variable by
    // reference.
    AppLog::setClock({});
    AppLog::setFolder(QString());
    // A negative number of days turns the cleanup at day change off.
    AppLog::setDailyCleanup(-1);
    removeOwnFiles();
}

// The level column is the word expected in the file name; the type is passed as int and cast back
// in the test.
void TestAppLog::lineFields_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");

    QTest::newRow("debug") << int(QtDebugMsg) << "Debug" << QByteArray("src/a.cpp") << 42
                           << QByteArray("void A::f(int)");
    QTest::newRow("info") << int(QtInfoMsg) << "Info" << QByteArray("b.cpp") << 7 << QByteArray("int main()");
    QTest::newRow("warning") << int(QtWarningMsg) << "Warning" << QByteArray("c.cpp") << 1 << QByteArray("g");
    QTest::newRow("critical") << int(QtCriticalMsg) << "Critical" << QByteArray("d.cpp") << 99999
                              << QByteArray("h()");
    QTest::newRow("fatal") << int(QtFatalMsg) << "Fatal" << QByteArray("e.cpp") << 3 << QByteArray("k()");
    // A default QByteArray is null, which the test turns into null pointers. The line is then
    // expected to have an empty file and function and the number 0.
    QTest::newRow("no context") << int(QtDebugMsg) << "Debug" << QByteArray() << 0 << QByteArray();
}

void TestAppLog::lineFields()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);

    // A fixed time makes both the file name and the stamp predictable. The lambda holds a copy, so
    // it does not depend on this variable.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    AppLog::setClock([at] { return at; });
    // constData() of a null QByteArray points to an empty string, so the null case has to be
    // passed on explicitly.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
        function.isNull() ? nullptr : function.constData(), "cat");
    // Called directly rather than through Qt's macros, so that the fatal row can be logged without
    // Qt ending the process.
    outputMessage(QtMsgType(type), context, QStringLiteral("hello"));

    const QStringList lines = readLines(logFile(level, at.date()));
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m = kLine.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(m.captured(1), QString::fromUtf8(file));
    QCOMPARE(m.captured(2).toInt(), line);
    QCOMPARE(m.captured(3), QString::fromUtf8(function));
    QCOMPARE(m.captured(4), QStringLiteral("hello"));
    QCOMPARE(m.captured(5), at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")));
    // The level is told by the file name alone; the line itself must not repeat it.
    QVERIFY(!lines.first().contains(level));
}

void TestAppLog::fiveLevelsFiveFiles()
{
    const QDateTime at(QDate(2026, 5, 6), QTime(12, 0));
    AppLog::setClock([at] { return at; });
    const QMessageLogContext context("x.cpp", 1, "f()", "cat");
    const QList<QtMsgType> types {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg, QtFatalMsg};
    // The message carries the enum's number, which does not follow the order of this list: debug
    // is m0, info m4, warning m1, critical m2 and fatal m3.
    for (QtMsgType type : types)
        outputMessage(type, context, QStringLiteral("m%1").arg(int(type)));

    const QStringList names = QDir(logFolder()).entryList({kAppName + QStringLiteral("_*")}, QDir::Files);
    QCOMPARE(names.size(), 5);
    const QStringList levels {QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"),
        QStringLiteral("Critical"), QStringLiteral("Fatal")};
    // Relies on levels and types having the same order. The space before and the bracket after the
    // text make sure the whole message is compared.
    for (int i = 0; i < levels.size(); ++i) {
        const QStringList lines = readLines(logFile(levels.at(i), at.date()));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QStringLiteral(" m%1 (").arg(int(types.at(i)))));
    }
}

void TestAppLog::unknownLevelLeavesWordEmpty()
{
    const QDateTime at(QDate(2026, 5, 6), QTime(12, 0));
    AppLog::setClock([at] { return at; });
    // Qt's message types run from 0 to 4, so 5 has no word. The name then has two underscores in a
    // row, as in applogtest__2026-05-06_log.txt, and the cleanup test counts such a file as the
    // log's own.
    outputMessage(QtMsgType(5), QMessageLogContext(), QStringLiteral("odd"));
    QCOMPARE(readLines(logFile(QString(), at.date())).size(), 1);
}

// The time stamp the programs' debug lines begin with comes from the log's clock, not the wall clock.
void TestAppLog::stampReadsTheLogClock()
{
    QDateTime at(QDate(2031, 2, 3), QTime(4, 5, 6));
    // Captured by reference, so assigning to the variable moves the log's clock.
    AppLog::setClock([&at] { return at; });
    QCOMPARE(AppLog::stamp(), QStringLiteral("2031-02-03 04:05:06"));
    // Twenty hours after 04:05:06 is 00:05:06 on the next day, so the date has to change along
    // with the time.
    at = at.addSecs(3600 * 20);
    QCOMPARE(AppLog::stamp(), QStringLiteral("2031-02-04 00:05:06"));
    AppLog::setClock({});
    const QDateTime wall = QDateTime::fromString(AppLog::stamp(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(wall.isValid());
    // A few seconds are allowed because the two clocks are read one after the other and the stamp
    // has no fractions.
    QVERIFY(qAbs(wall.secsTo(QDateTime::currentDateTime())) <= 5);
}

void TestAppLog::afterMidnightNextFile()
{
    // Two seconds apart, but across a year's end: day, month and year in the file name all have to
    // change.
    QDateTime at(QDate(2026, 12, 31), QTime(23, 59, 59));
    AppLog::setClock([&at] { return at; });
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("before"));
    at = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1));
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("after"));
    // The real clock is back before readLines flushes, so a line must keep the time at which it
    // was logged, not that at which it is written.
    AppLog::setClock({});

    const QStringList first = readLines(logFile(QStringLiteral("Debug"), QDate(2026, 12, 31)));
    const QStringList second = readLines(logFile(QStringLiteral("Debug"), QDate(2027, 1, 1)));
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 1);
    QVERIFY(first.first().contains(QStringLiteral(" before (2026-12-31 23:59:59 ")));
    QVERIFY(second.first().contains(QStringLiteral(" after (2027-01-01 00:00:01 ")));
}

void TestAppLog::startChainsToPreviousHandler()
{
    // Static, because a lambda used as Qt message handler has to be a plain function and cannot
    // capture a local.
    static QStringList seen;
    seen.clear();
    // Puts a recording handler where start() will find it as the previous one, and keeps Qt Test's
    // own handler for later.
    const QtMessageHandler testHandler = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &msg) { seen << msg; });

    Singleton<AppLog>::getInstance().start();
    QVERIFY(&Singleton<AppLog>::getInstance() == &Singleton<AppLog>::getInstance());
    qInfo("chained %d", 1);
    // Installing a handler returns the one in place, which shows what start() had installed. Qt
    // Test's handler goes back before the checks, so that their failures are reported in the usual
    // way.
    const QtMessageHandler installed = qInstallMessageHandler(testHandler);
    messageHandler = nullptr;

    QVERIFY(installed == outputMessage);
    QCOMPARE(seen, QStringList {QStringLiteral("chained 1")});
    const QStringList lines = readLines(logFile(QStringLiteral("Info"), QDate::currentDate()));
    QCOMPARE(lines.size(), 1);
    QString line = lines.first();
    // Joins the message into one word, since the pattern takes a single word as message.
    const QRegularExpressionMatch m =
        kLine.match(line.replace(QStringLiteral("chained 1"), QStringLiteral("chained_1")));
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    // Qt fills in file and function in debug builds, or where QT_MESSAGELOGCONTEXT is defined;
    // without them this and the next check fail.
    QVERIFY(m.captured(1).endsWith(QStringLiteral("tst_applog.cpp")));
    QVERIFY(m.captured(3).contains(QStringLiteral("startChainsToPreviousHandler")));
}

void TestAppLog::missingFolderCreated()
{
    // The folder is the one beside the executable, so run a copy of this program in a fresh folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("writer"));
    // QFile::copy carries the permissions over, so the copy can be executed.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // Makes sure the folder found afterwards was made by the copy.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("log"))));

    QProcess process;
    process.start(copy, {kWriterArg});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    const QStringList names = QDir(dir.filePath(QStringLiteral("log"))).entryList(QDir::Files);
    // An exact list: one warning may create one file and no empty ones for the other levels. The
    // prefix is "writer" because the application name falls back to the executable's.
    QCOMPARE(names,
        QStringList {QStringLiteral("writer_Warning_%1_log.txt")
                         .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))});
}

void TestAppLog::twoThreadsCompleteLines()
{
    const QDateTime at(QDate(2026, 7, 8), QTime(9, 10, 11));
    AppLog::setClock([at] { return at; });
    // The number is part of the text, so no two messages are alike and the folding of repeated
    // texts does not set in.
    const int perThread = 10000;
    auto writer = [perThread](char name) {
        const QMessageLogContext context("t.cpp", 5, "run()", "cat");
        for (int i = 0; i < perThread; ++i)
            outputMessage(QtDebugMsg, context, QStringLiteral("%1-%2").arg(QLatin1Char(name)).arg(i));
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();

    const QStringList lines = readLines(logFile(QStringLiteral("Debug"), at.date()));
    QCOMPARE(lines.size(), 2 * perThread);
    QSet<QString> messages;
    // Each thread's lines in the order it logged them.
    QHash<QChar, int> next;
    for (const QString &line : lines) {
        // A line torn apart or mixed with one of the other thread would not fit the pattern.
        const QRegularExpressionMatch m = kLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        messages.insert(m.captured(4));
        const QString message = m.captured(4);
        // The counter of a new letter starts at 0. "A-17" must arrive when the counter for A
        // stands at 17, so a lost, repeated or swapped line fails here.
        QCOMPARE(message.mid(2).toInt(), next[message.at(0)]++);
    }
    QCOMPARE(messages.size(), 2 * perThread);
    QVERIFY(messages.contains(QStringLiteral("A-9999")));
    QVERIFY(messages.contains(QStringLiteral("B-0")));
}

// Age is counted in calendar days, not in spans of 24 hours.
void TestAppLog::daysOld_data()
{
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("days");

    const QDate today(2026, 6, 15);
    QTest::newRow("earlier today") << QDateTime(today, QTime(0, 0, 1)) << QDateTime(today, QTime(23, 59))
                                   << qint64(0);
    // Ten minutes apart, yet a day old, because midnight lies between them.
    QTest::newRow("just before midnight")
        << QDateTime(today.addDays(-1), QTime(23, 55)) << QDateTime(today, QTime(0, 5)) << qint64(1);
    // An hour short of seven full days still counts as seven.
    QTest::newRow("a week") << QDateTime(today.addDays(-7), QTime(12, 0)) << QDateTime(today, QTime(11, 0))
                            << qint64(7);
    QTest::newRow("across a year") << QDateTime(QDate(2025, 12, 31), QTime(23, 0))
                                   << QDateTime(QDate(2026, 1, 1), QTime(1, 0)) << qint64(1);
    // A creation date ahead of the clock gives a negative age rather than being raised to 0.
    QTest::newRow("future file") << QDateTime(today.addDays(2), QTime(8, 0)) << QDateTime(today, QTime(8, 0))
                                 << qint64(-2);
    // An unknown creation time counts as today.
    QTest::newRow("no time") << QDateTime() << QDateTime(today, QTime(8, 0)) << qint64(0);
}

void TestAppLog::daysOld()
{
    QFETCH(QDateTime, created);
    QFETCH(QDateTime, now);
    QFETCH(qint64, days);
    QCOMPARE(AppLog::daysOld(created, now), days);
}

void TestAppLog::creationTimeOfNewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Five seconds of slack, since file times can be coarser than the clock or lag behind it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    QFile file(dir.filePath(QStringLiteral("new.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Moving the modification time back must not make a file look old: only birth or status change count.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file is opened again for this because setFileTime needs an open file. If the
    // modification time were used, the file would look ten days old.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-10), QFileDevice::FileModificationTime));
    file.close();
    const QDateTime created = AppLog::creationTime(QFileInfo(file.fileName()));
    QVERIFY(created.isValid());
    QVERIFY(created >= before);
}

void TestAppLog::cleanupDeletesOnlyOwnOldLogs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both forms of the log's own names: with a level word and with the empty one.
    const QStringList own {kAppName + QStringLiteral("_Debug_2026-01-05_log.txt"),
        kAppName + QStringLiteral("__2026-01-05_log.txt")};
    // Near misses: another program's prefix, an ending after ".txt", other extensions, and a file
    // in a folder whose own name ends in ".txt".
    const QStringList others {QStringLiteral("notes.txt"), QStringLiteral("b.txt"),
        QStringLiteral("other_Debug_2026-01-05_log.txt"),
        kAppName + QStringLiteral("_Debug_2026-01-05_log.txt.bak"), QStringLiteral("keep.log"),
        QStringLiteral("txt"), QStringLiteral("sub.txt/inner.txt")};
    // The folder must exist before the loop opens a file in it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.txt")));
    for (const QString &name : own + others) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A link named like a log file of the station, to a file that is not one.
    const QString linked = kAppName + QStringLiteral("_Info_2026-01-05_log.txt");
    // The name fits the pattern, so it takes the check for links to spare it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("notes.txt")), dir.filePath(linked)));
    AppLog &log = Singleton<AppLog>::getInstance();

    // Files made just now are today's files.
    log.onClearLogFile(dir.path(), 0);
    for (const QString &name : own + others)
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));

    // Seen from tomorrow they were made yesterday: kept for one day, deleted with none.
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    // The clock is moved forward because a file's creation time cannot be set back.
    AppLog::setClock([tomorrow] { return tomorrow; });
    // A file goes when its age is greater than the days to keep: here 1 is not greater than 1,
    // while in the next call 1 is greater than 0.
    log.onClearLogFile(dir.path(), 1);
    for (const QString &name : own + others)
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    log.onClearLogFile(dir.path(), 0);
    for (const QString &name : own)
        QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : others)
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    // exists() would follow the link and report on notes.txt, so the link itself is asked for.
    QVERIFY(QFileInfo(dir.filePath(linked)).isSymLink());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sub.txt"))).isDir());
}

// A log folder that is a link to another folder: nothing there is deleted, and nothing written.
void TestAppLog::cleanupLeavesALinkedFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    // By name and age this file would be deleted; the link in the folder's path is what has to
    // protect it.
    const QString old = elsewhere + QLatin1Char('/') + kAppName + QStringLiteral("_Debug_2026-01-05_log.txt");
    QFile f(old);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString folder = dir.filePath(QStringLiteral("log"));
    QVERIFY(QFile::link(elsewhere, folder));
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    AppLog::setClock([tomorrow] { return tomorrow; });
    Singleton<AppLog>::getInstance().onClearLogFile(folder, 0);
    QVERIFY(QFileInfo::exists(old));
    AppLog::setClock({});

    AppLog::setFolder(folder);
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("through the link"));
    // The expected text is the folder's path followed by the Chinese for "is a symbolic link".
    QVERIFY2(AppLog::writeError().contains(folder + QStringLiteral(" 是符号链接")),
        qPrintable(AppLog::writeError()));
    // Still just the old file: the new line did not slip through the link.
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList {QFileInfo(old).fileName()});

    // A dangling one: the folder it names is not made either.
    const QString gone = dir.filePath(QStringLiteral("gone"));
    const QString dangling = dir.filePath(QStringLiteral("log2"));
    // Nothing exists under the target's name, so a log that simply created missing folders could
    // make it by way of the link.
    QVERIFY(QFile::link(gone, dangling));
    AppLog::setFolder(dangling);
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("through the dangling link"));
    QVERIFY2(AppLog::writeError().contains(dangling + QStringLiteral(" 是符号链接")),
        qPrintable(AppLog::writeError()));
    QVERIFY(!QFileInfo::exists(gone));
    AppLog::setFolder(QString());
}

void TestAppLog::linksRefused_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("dangling link") << true;
    QTest::newRow("live link") << false;
}

// A link planted as today's file: refused with its name, its target untouched; the other levels go on.
void TestAppLog::linksRefused()
{
    // With a dangling link the target must not come into being; with a live one its content must
    // stay as it was.
    QFETCH(bool, dangling);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppLog::setFolder(dir.path());
    const QString target = dir.filePath(QStringLiteral("target"));
    if (!dangling) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    // Uses the real date, as no clock is set in this test.
    const QString today =
        dir.filePath(QStringLiteral("%1_Debug_%2_log.txt")
                         .arg(kAppName, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QVERIFY(QFile::link(target, today));
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("must not land"));
    QVERIFY2(AppLog::writeError().contains(today + QStringLiteral(" 是符号链接")),
        qPrintable(AppLog::writeError()));
    if (dangling) {
        // Opening for writing creates the target of a dangling link unless links are refused.
        QVERIFY(!QFileInfo::exists(target));
    } else {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious\n"));
    }
    outputMessage(QtWarningMsg, QMessageLogContext(), QStringLiteral("lands"));
    // A successful write at another level empties the error again.
    QVERIFY(AppLog::writeError().isEmpty());
    AppLog::setFolder(QString());
}

// Folder and files owner-only whatever the umask; an existing wider file is taken back.
void TestAppLog::filesOwnerOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither part of this path exists yet, so the log has to create both.
    const QString folder = dir.filePath(QStringLiteral("new/log"));
    const QString wide = folder
        + QStringLiteral("/%1_Warning_%2_log.txt")
              .arg(kAppName, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // With a mask of 0 nothing is taken away from the modes, so what is found later comes from the
    // log itself. The mask belongs to the whole process and is put back below.
    const mode_t saved = ::umask(0);
    AppLog::setFolder(folder);
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("new file"));
    // Has the folder and file created while the mask is still 0.
    AppLog::flush();
    QVERIFY(QDir().mkpath(folder));
    {
        QFile f(wide);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Deliberately readable by group and others, mode 0644; the next line logged at this level
        // must narrow it.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther));
    }
    outputMessage(QtWarningMsg, QMessageLogContext(), QStringLiteral("existing file"));
    ::umask(saved);
    AppLog::setFolder(QString());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask 07777 includes the special bits, so a stray set-group or sticky bit would fail as
    // well.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    const QString debug = folder
        + QStringLiteral("/%1_Debug_%2_log.txt")
              .arg(kAppName, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    for (const QString &path : {debug, wide}) {
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
}

void TestAppLog::cleanupMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("no/such/log"));
    // Passes if the call returns normally and creates nothing; the empty path after it is a second
    // case of a folder that is not there.
    Singleton<AppLog>::getInstance().onClearLogFile(missing, 0);
    Singleton<AppLog>::getInstance().onClearLogFile(QString(), 0);
    QVERIFY(!QFileInfo::exists(missing));
}

void TestAppLog::bytesOnDiskAsWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppLog::setFolder(dir.path());
    QCOMPARE(AppLog::folder(), dir.path());
    const QDateTime at(QDate(2026, 9, 1), QTime(6, 7, 8));
    AppLog::setClock([at] { return at; });
    const QMessageLogContext context("z.cpp", 12, "void z()", "cat");
    // Has characters outside ASCII and a line break of its own, which must stay a lone "\n" while
    // the entry ends in "\r\n".
    outputMessage(QtWarningMsg, context, QStringLiteral("车牌 京A12345 line\nend"));
    outputMessage(QtWarningMsg, context, QStringLiteral("second"));
    AppLog::flush();

    const QString stamp = at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd"));
    // Encoded with toLocal8Bit because the file is expected in the system's encoding; comparing
    // bytes avoids a decoding that could hide a difference.
    const QByteArray expected =
        (QStringLiteral("File:(z.cpp) Line:(12) Function:void z() 车牌 京A12345 line\nend (%1)\r\n")
                .arg(stamp)
            + QStringLiteral("File:(z.cpp) Line:(12) Function:void z() second (%1)\r\n").arg(stamp))
            .toLocal8Bit();
    QFile file(dir.filePath(QStringLiteral("%1_Warning_2026-09-01_log.txt").arg(kAppName)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // Text mode would turn each "\r\n" into "\r\r\n" where the system translates line ends.
    QVERIFY(!(AppLog::FileOpenMode & QIODevice::Text));
    QVERIFY(AppLog::FileOpenMode & QIODevice::Append);
    // With a folder set, nothing may also go to the default one.
    QVERIFY(!QFileInfo::exists(logFolder())
        || QDir(logFolder()).entryList({kAppName + QStringLiteral("_*")}).isEmpty());
}

void TestAppLog::writeFailureReportedOnce_data()
{
    // The word handed to BlockedLogFolder, which blocks the log's folder accordingly.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("cause"); // what the line says besides the folder
    QTest::newRow("a file where the folder should be") << "file"
                                                       << "cannot create the folder";
    QTest::newRow("a full disk") << "full"
                                 << "No space left on device";
    QTest::newRow("no permission") << "permission"
                                   << "Permission denied";
}

void TestAppLog::writeFailureReportedOnce()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, cause);
    // Root is not held back by the permissions of a folder, so the obstacle would have no effect.
    if (obstacle == QLatin1String("permission") && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("log"));
    const QDateTime at(QDate(2026, 9, 2), QTime(10, 0));
    AppLog::setClock([at] { return at; });
    AppLog::setFolder(folder);
    const QString debugFile = folder + QStringLiteral("/%1_Debug_2026-09-02_log.txt").arg(kAppName);
    BlockedLogFolder blocked(folder, obstacle, {debugFile});
    QVERIFY(blocked.isBlocked());

    // Starts after the folder is blocked, so the captured text is limited to what is reported from
    // here on.
    StderrCapture err;
    QVERIFY(AppLog::writeError().isEmpty());
    // Three lines fail, but a single report is allowed, or a lasting fault would flood standard
    // error.
    for (int i = 0; i < 3; ++i)
        outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("lost %1").arg(i));
    QVERIFY(!AppLog::writeError().isEmpty());
    QString text = err.text();
    QCOMPARE(text.count(QStringLiteral("log entries are lost")), 1);
    QVERIFY2(text.contains(folder), qPrintable(text));
    QVERIFY2(text.contains(cause), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Unknown error")), qPrintable(text));
    // The report is one line and there is no other output beside it.
    QCOMPARE(text.count(QLatin1Char('\n')), 1);

    QVERIFY(blocked.clear());
    // The first success ends the failure and is reported once; the second must stay silent, which
    // the count of two lines in total confirms.
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("back"));
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("still"));
    QVERIFY(AppLog::writeError().isEmpty());
    text = err.text();
    QCOMPARE(text.count(QStringLiteral("log entries are written again")), 1);
    QCOMPARE(text.count(QLatin1Char('\n')), 2);
    const QStringList lines = readLines(debugFile);
    // The three lost lines are not filed later: the file holds just the two logged after the
    // obstacle was gone.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().contains(QStringLiteral(" back (")));
}

void TestAppLog::cleanupAtDayChange_data()
{
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<int>("daysLater");
    QTest::addColumn<bool>("oldKept");

    // An age of 0 is not greater than 0, so today's file survives even with no days kept.
    QTest::newRow("same day: nothing deleted") << 0 << 0 << true;
    QTest::newRow("next day: yesterday's files deleted") << 0 << 1 << false;
    QTest::newRow("next day, one day kept") << 1 << 1 << true;
    // Three days old with one day kept: 3 is greater than 1, so the file goes.
    QTest::newRow("three days later, one day kept") << 1 << 3 << false;
    QTest::newRow("not asked for") << -1 << 5 << true;
}

void TestAppLog::cleanupAtDayChange()
{
    QFETCH(int, keepDays);
    QFETCH(int, daysLater);
    QFETCH(bool, oldKept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppLog::setFolder(dir.path());
    // Files are aged by their real creation time, so the run starts on the real day.
    const QDateTime start = QDateTime::currentDateTime();
    QDateTime at = start;
    // By reference, so that moving the variable below brings on the day change.
    AppLog::setClock([&at] { return at; });
    AppLog::setDailyCleanup(keepDays);
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("first day"));
    // The file must exist on disk before the clock moves, since its real creation time is what
    // gives its age.
    AppLog::flush();
    const QString first = dir.filePath(
        QStringLiteral("%1_Debug_%2_log.txt").arg(kAppName, start.toString(QStringLiteral("yyyy-MM-dd"))));
    const QString other = dir.filePath(QStringLiteral("notes.txt"));
    const QString notLog = dir.filePath(QStringLiteral("keep.dat"));
    for (const QString &name : {other, notLog}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFileInfo::exists(first));

    at = start.addDays(daysLater);
    // The first line of a new day sets off the cleanup; the one after it shows that logging goes
    // on in the same file.
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("later"));
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("later again"));
    AppLog::setClock({});
    AppLog::flush();

    QCOMPARE(QFileInfo::exists(first), oldKept);
    // Not one of the station's files: never removed.
    QVERIFY(QFileInfo::exists(other));
    QVERIFY(QFileInfo::exists(notLog));
    // Without a day change this is the same file as the first, with three lines; otherwise a new
    // one with two.
    const QString latest = dir.filePath(
        QStringLiteral("%1_Debug_%2_log.txt").arg(kAppName, at.toString(QStringLiteral("yyyy-MM-dd"))));
    // The entries of the new day are never the ones cleaned away.
    QVERIFY(readLines(latest).size() == (daysLater == 0 ? 3 : 2));
}

void TestAppLog::removedFileRecreated_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by another file") << true;
}

// The file stays open between lines; one removed or replaced underneath is made anew (the real
// clock: the name is looked up now and then, not for every line).
void TestAppLog::removedFileRecreated()
{
    // Removed and replaced are different cases: one leaves the name free, the other puts a
    // different file under it.
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppLog::setFolder(dir.path());
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("first"));
    const QString file =
        dir.filePath(QStringLiteral("%1_Debug_%2_log.txt")
                         .arg(kAppName, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    // The flush inside readLines also makes sure the log has written this file before it is taken
    // away.
    QCOMPARE(readLines(file).size(), 1);
    if (replaced) {
        const QString other = dir.filePath(QStringLiteral("other"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept\r\n");
        f.close();
        // The C function replaces an existing file in one step, whereas QFile::rename refuses to.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()) == 0);
    } else {
        QVERIFY(QFile::remove(file));
    }
    // Logs anew at each try, since lines written before the change is noticed go to the old file
    // that no longer has this name.
    const auto logAndLook = [&file] {
        outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("again"));
        return readLines(file).join(QLatin1Char('|')).contains(QStringLiteral(" again ("));
    };
    QTRY_VERIFY_WITH_TIMEOUT(logAndLook(), 5000);
    const QStringList lines = readLines(file);
    // The file put in place is continued, not emptied: its own line is still the first.
    if (replaced)
        QCOMPARE(lines.first(), QStringLiteral("kept"));
    QVERIFY(AppLog::writeError().isEmpty());
    // From then on every line is there.
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("last"));
    QVERIFY(readLines(file).last().contains(QStringLiteral(" last (")));
}

// At midnight the day's files are let go: none of yesterday's stays open.
void TestAppLog::dayChangeClosesYesterdaysFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppLog::setFolder(dir.path());
    QDateTime at(QDate(2026, 3, 9), QTime(23, 59, 58));
    AppLog::setClock([&at] { return at; });
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("debug"));
    outputMessage(QtWarningMsg, QMessageLogContext(), QStringLiteral("warning"));
    AppLog::flush();
    // On Linux /proc/self/fd has a link for each open descriptor; its target is the path of the
    // open file. QDir::System brings in entries such as pipes and sockets.
    const auto openFiles = [] {
        QStringList targets;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
            targets << QFileInfo(fds.filePath(fd)).symLinkTarget();
        return targets;
    };
    const QString yesterday = dir.filePath(QStringLiteral("%1_Warning_2026-03-09_log.txt").arg(kAppName));
    // Shows that the listing does find the file while it is open; without this the opposite check
    // further down could pass for the wrong reason.
    QVERIFY(openFiles().contains(yesterday));
    at = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1));
    // Logged at debug level alone, yet yesterday's warning file has to be closed as well.
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("next day"));
    AppLog::setClock({});
    AppLog::flush();
    QVERIFY(!openFiles().contains(yesterday));
    QCOMPARE(readLines(yesterday).size(), 1);
    QCOMPARE(readLines(dir.filePath(QStringLiteral("%1_Debug_2026-03-10_log.txt").arg(kAppName))).size(), 1);
}

void TestAppLog::lineBeforeACrashIsOnDisk_data()
{
    QTest::addColumn<QString>("crash");
    // The words are passed on to the child, where main() picks the manner of the crash.
    QTest::newRow("abort()") << "abort";
    QTest::newRow("a fatal message") << "fatal";
    QTest::newRow("a fault") << "fault";
}

// What was logged is in the file when the process dies, though a thread of its own writes it.
void TestAppLog::lineBeforeACrashIsOnDisk()
{
    QFETCH(QString, crash);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    // Lets the child's standard error through to this test's output, where it helps to explain a
    // failure.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {kCrashArg, dir.path(), crash});
    QVERIFY(process.waitForFinished(60000));
    // Under the address sanitizer its own handler ends a fault with a status instead.
    QVERIFY2(process.exitStatus() == QProcess::CrashExit
            || (crash == QLatin1String("fault") && process.exitCode() != 0),
        qPrintable(QString::number(process.exitCode())));
    // The child sets no application name, so its files begin with the executable's name instead of
    // kAppName.
    const QStringList lines = readLines(dir.filePath(
        QStringLiteral("%1_Warning_%2_log.txt")
            .arg(QStringLiteral("tst_applog"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    // The two warnings that main() logs before it crashes, with no flush in between.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.last().contains(QStringLiteral(" the last line before the crash (")));
    if (crash == QLatin1String("fatal")) {
        const QStringList fatal =
            readLines(dir.filePath(QStringLiteral("%1_Fatal_%2_log.txt")
                                       .arg(QStringLiteral("tst_applog"),
                                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
        QCOMPARE(fatal.size(), 1);
        QVERIFY(fatal.first().contains(QStringLiteral(" the fatal message (")));
    }
}

// Folder and file of one level, for a test clock's day.
QString levelFileIn(const QString &folder, const QString &level, const QDate &day)
{
    // Like logFile, but for a folder that the test has chosen.
    return folder
        + QStringLiteral("/%1_%2_%3_log.txt")
              .arg(kAppName, level, day.toString(QStringLiteral("yyyy-MM-dd")));
}

// A level's file of a day stops growing at the limit; the next day's first entry first tells the old
// day's file how many lines it kept out.
void TestAppLog::dayLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime at(QDate(2026, 5, 6), QTime(10, 0));
    AppLog::setClock([&at] { return at; });
    AppLog::setFolder(dir.path());
    AppLog::setDayLimit(4000);
    // The numbers make the texts differ, so lines are dropped by the limit and not by folding.
    for (int i = 0; i < 200; ++i)
        outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("line number %1").arg(i));
    const QString first = levelFileIn(dir.path(), QStringLiteral("Debug"), at.date());
    AppLog::flush();
    const qint64 size = QFileInfo(first).size();
    // The file stops short of the limit instead of being cut inside a line, so the last line that
    // did not fit leaves a small gap.
    QVERIFY2(size <= 4000 && size > 3800, qPrintable(QString::number(size)));
    const int kept = readLines(first).size();
    at = at.addDays(1);
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("next day"));
    // Settings go back before the checks, since a failed check leaves the function at once and
    // cleanup() does not reset the limit.
    AppLog::setDayLimit(0);
    AppLog::setFolder(QString());
    AppLog::setClock({});
    const QStringList lines = readLines(first);
    // The note comes on top of the lines kept, although the file had reached its limit.
    QCOMPARE(lines.size(), kept + 1);
    QVERIFY2(
        lines.last().contains(
            QStringLiteral(" log limit reached, further lines of this day dropped: %1 (").arg(200 - kept)),
        qPrintable(lines.last()));
    // The note belongs to the old day alone; the new file has just its own entry.
    QCOMPARE(readLines(levelFileIn(dir.path(), QStringLiteral("Debug"), at.date())).size(), 1);
}

// The same text more than 100 times in 10 s: the first 100 lines, then one line with the count once the
// 10 s are over; two texts in turn are folded each on its own; other texts pass.
void TestAppLog::burstFolded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime at(QDate(2026, 5, 6), QTime(10, 0));
    AppLog::setClock([&at] { return at; });
    AppLog::setFolder(dir.path());
    // 250 rounds of 20 ms take 5 s of the test clock, so both texts stay within one span of 10 s.
    for (int i = 0; i < 250; ++i) {
        outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("aa aa 55 sig:32 ee ee"));
        outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("心跳"));
        at = at.addMSecs(20);
    }
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("something else"));
    const QString file = levelFileIn(dir.path(), QStringLiteral("Debug"), at.date());
    // 100 of each of the two texts and the one different line; the 150 repeats of each have left
    // no trace so far.
    QCOMPARE(readLines(file).size(), 201);
    // Brings the clock to 15 s after the start, past the end of both spans.
    at = at.addSecs(10);
    outputMessage(QtDebugMsg, QMessageLogContext(), QStringLiteral("after the burst"));
    AppLog::setFolder(QString());
    AppLog::setClock({});
    const QStringList lines = readLines(file);
    // The 201 lines from before, one count for each of the two texts, and the line that set them
    // off, which comes last.
    QCOMPARE(lines.size(), 204);
    QCOMPARE(lines.filter(QStringLiteral(" aa aa 55 sig:32 ee ee … repeated 150 times (")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral(" 心跳 … repeated 150 times (")).size(), 1);
    QVERIFY(lines.last().contains(QStringLiteral(" after the burst (")));
}

// At the end of the run the day's dropped lines and a burst still being folded are told.
void TestAppLog::limitAndFoldToldAtExit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    // Needs a process of its own, because the notes are written when a run ends.
    process.start(QCoreApplication::applicationFilePath(), {kFloodArg, dir.path()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QStringList warnings =
        readLines(dir.filePath(QStringLiteral("tst_applog_Warning_%1_log.txt").arg(day)));
    // The number dropped is not checked: how many lines fit depends on the length of the file and
    // function names in them.
    QVERIFY2(!warnings.isEmpty()
            && warnings.last().contains(
                QStringLiteral(" log limit reached, further lines of this day dropped: ")),
        qPrintable(warnings.join(QLatin1Char('\n')).right(300)));
    const QStringList debug = readLines(dir.filePath(QStringLiteral("tst_applog_Debug_%1_log.txt").arg(day)));
    // The first 100 of 250 equal lines and one with the remaining 150. The limit reached by the
    // warnings does not stop the debug file.
    QCOMPARE(debug.size(), 101);
    QVERIFY2(
        debug.last().contains(QStringLiteral(" again … repeated 150 times (")), qPrintable(debug.last()));
}

// The writer arguments are handled before the test object exists, so a child process runs no
// tests. An argument without its folder or crash word falls through to the normal test run.
int main(int argc, char **argv)
{
    // A copy of this program started with the writer argument logs one warning and ends.
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == kWriterArg) {
            // Needed before the log is used, as the default folder is found through the
            // application's path.
            QCoreApplication app(argc, argv);
            Singleton<AppLog>::getInstance().start();
            qWarning("written by the copy");
            return 0;
        }
        // Floods two levels and ends: what the end of the run writes in the folder given.
        if (QString::fromLocal8Bit(argv[i]) == kFloodArg && i + 1 < argc) {
            QCoreApplication app(argc, argv);
            AppLog::setFolder(QString::fromLocal8Bit(argv[i + 1]));
            // Low enough that the 200 warnings do not fit, while the 101 debug lines do.
            AppLog::setDayLimit(15000);
            Singleton<AppLog>::getInstance().start();
            for (int line = 0; line < 200; ++line)
                qWarning("warning %d", line);
            // The same text each time, well over the 100 lines that pass before folding begins.
            for (int line = 0; line < 250; ++line)
                qDebug("again");
            // Returns without a flush: the notes on dropped and folded lines have to be written by
            // the end of the run itself.
            return 0;
        }
        // Logs two lines and crashes as the next argument says: what the crash leaves in the folder given.
        if (QString::fromLocal8Bit(argv[i]) == kCrashArg && i + 2 < argc) {
            QCoreApplication app(argc, argv);
            // Set before start() and the first message, so that nothing goes to the default
            // folder.
            AppLog::setFolder(QString::fromLocal8Bit(argv[i + 1]));
            Singleton<AppLog>::getInstance().start();
            qWarning("a line");
            qWarning("the last line before the crash");
            const QByteArray crash(argv[i + 2]);
            // qFatal hands its message to the handler first and then ends the process itself.
            if (crash == "fatal")
                qFatal("the fatal message");
            if (crash == "fault")
                std::raise(SIGSEGV);
            // Reached for "abort" and for a word that is not known, so this branch does not return
            // normally.
            std::abort();
        }
    }
    // The normal case: the program was started to run the tests.
    QCoreApplication app(argc, argv);
    TestAppLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_applog.moc"
