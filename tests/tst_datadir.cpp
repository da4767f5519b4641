/*
 * Runs the built vidstation program as a child process and checks from outside which folder it
 * takes for database, log and lock, and what it does when one of these is held, damaged, blocked
 * or readable by others. A test writes a KV_DATA through stationdb, launches the station, polls
 * its log files or standard error for a known text, and then compares exit code, process state and
 * files. The temporary root, the pseudo terminal and the list of started processes are made anew
 * for each test row and released after it. The terminal has to exist before a database is
 * prepared, because its slave path is stored there as the reader's port.
 */
#include "PtyPair.h"
#include "blockedlogfolder.h"
#include "stationrun.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The date in the form the station's log file names carry: vidstation_<level>_<date>_log.txt.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// There is one log file per level and day, so blocking the log means covering all five names.
const QStringList kLevels {QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"),
    QStringLiteral("Critical"), QStringLiteral("Fatal")};

// Gives a null string when the file cannot be opened. Polling loops rely on this: a log that does
// not exist yet is just a text without a match, and the loop tries again.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The real station program with its folders in a temporary root: a copy of the executable in
// bin/, the working folder work/, the user's data location below xdg/, a --data-dir folder opt/.
// The server address is no IPv4 address, so no ping is started and the runs stay short.
class TestDataDir : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderRule_data();
    void folderRule();
    void unwritableLogReportedStationWorks_data();
    void unwritableLogReportedStationWorks();
    void secondStationExits_data();
    void secondStationExits();
    void lockRemovedWhileRunning_data();
    void lockRemovedWhileRunning();
    void staleLockTakenOver();
    void leftoverLockTakenOver_data();
    void leftoverLockTakenOver();
    void symlinkAtLockRefused();
    void modesTightenedAtStart_data();
    void modesTightenedAtStart();
    void lockUnavailable_data();
    void lockUnavailable();

private:
    // Dereferences m_run, so it may be called only between init and cleanup.
    QString path(const QString &relative) const { return m_run->filePath(relative); }
    // A KV_DATA made by stationdb whose server port tells which file the station read.
    bool prepare(const QString &file, int port);
    // The same with "stationdb --data-dir", which makes the folder itself.
    bool prepareDataDir(const QString &dir, int port);
    // Shared by the two above: location is the option and value that tell stationdb which database
    // to work on, and it is appended to each command.
    bool prepare(const QStringList &location, int port);
    // Returns null if the program did not start. The process stays owned by m_stations, so callers
    // must not delete it nor use the pointer after cleanup.
    QProcess *start(const QString &workDir, const QStringList &arguments);

    std::unique_ptr<StationRun> m_run;
    std::unique_ptr<PtyPair> m_reader;
    // Held by pointer so that the addresses given out by start stay good when the vector grows: a
    // test still uses its first station after starting a second.
    std::vector<std::unique_ptr<QProcess>> m_stations;
};

void TestDataDir::initTestCase()
{
    // A failure here ends the whole run, so a missing program is reported once and not as a
    // timeout in test after test.
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationdb")));
}

void TestDataDir::init()
{
    // StationRun's folder is the root, its bin/ the copy of the program.
    m_run = std::make_unique<StationRun>();
    // Stands in for the card reader: the station opens the slave end, the test writes bytes at the
    // other.
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_run->isValid());
    QVERIFY(m_reader->isOpen());
    const QDir dir(m_run->path());
    // Only these two are made here. The folder opt/ is left to stationdb, and bin/log or opt/log
    // must not exist beforehand, since folderRule takes their absence as proof that nothing was
    // logged there.
    for (const char *name : {"work", "xdg"})
        QVERIFY(dir.mkdir(QString::fromLatin1(name)));
}

void TestDataDir::cleanup()
{
    // Runs after failed tests too, so a station may be in any state. A tested station is normally
    // still running at this point; it is killed and waited for, so that it no longer writes into
    // the folder about to be deleted.
    for (auto &station : m_stations) {
        if (station->state() != QProcess::NotRunning) {
            station->kill();
            station->waitForFinished(10000);
        }
    }
    m_stations.clear();
    m_reader.reset();
    // A test that stopped halfway can leave a folder without write permission, whose content could
    // not be deleted. The owner's rights are put back before m_run goes.
    if (m_run)
        QProcess::execute(
            QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_run->path()});
    m_run.reset();
}

bool TestDataDir::prepare(const QString &file, int port)
{
    // For xdg/vidstation/KV_DATA this makes xdg/vidstation, as init makes only xdg.
    QDir().mkpath(QFileInfo(file).path());
    return prepare(QStringList {QStringLiteral("--file"), file}, port);
}

bool TestDataDir::prepareDataDir(const QString &dir, int port)
{
    // The extra check on KV_DATA makes sure the database is in dir itself, so a later test does
    // not start from an empty folder.
    return prepare(QStringList {QStringLiteral("--data-dir"), dir}, port)
        && QFileInfo::exists(dir + QStringLiteral("/KV_DATA"));
}

bool TestDataDir::prepare(const QStringList &location, int port)
{
    const QString set = QStringLiteral("set");
    // The order matters: init creates the database that the set commands then change. The port is
    // the value folderRule looks for in the log.
    const QList<QStringList> steps {
        QStringList {QStringLiteral("init")} + location,
        // An address the station does not connect to: stored as a site might have it.
        QStringList {set, QStringLiteral("ServerIP"), QStringLiteral("999.1.1.1"), QStringLiteral("--force")}
            + location,
        QStringList {set, QStringLiteral("ServerProt"), QString::number(port)} + location,
        QStringList {set, QStringLiteral("ComName"), m_reader->slavePath()} + location,
        QStringList {set, QStringLiteral("ComBund"), QStringLiteral("57600")} + location,
    };
    for (const QStringList &args : steps) {
        // Stops at the first command that fails. Failure is a null result; an empty string counts
        // as success.
        if (m_run->stationdb(args).isNull())
            return false;
    }
    return true;
}

QProcess *TestDataDir::start(const QString &workDir, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both are redirected so the station never reads or writes the real user's data. XDG_DATA_HOME
    // goes before HOME, which puts the user's data location at xdg/vidstation and not below
    // xdg/.local/share.
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("xdg")));
    // A box that ends the start closes itself at once instead of after five seconds.
    env.insert(QStringLiteral("VIDSTATION_START_BOX_MS"), QStringLiteral("100"));
    // Its standard error is read, not passed on.
    auto station = m_run->stationProcess(workDir, arguments, env);
    station->start();
    if (!station->waitForStarted(10000))
        return nullptr;
    // The pointer is taken from the vector, since station is empty after the move. If the start
    // failed above, the process object is destroyed on return and never gets into the list.
    m_stations.push_back(std::move(station));
    return m_stations.back().get();
}

void TestDataDir::folderRule_data()
{
    QTest::addColumn<bool>("kvInWork");
    QTest::addColumn<bool>("kvInUser");
    QTest::addColumn<bool>("option");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("logFolder");
    QTest::addColumn<int>("port");

    // The log folder does not follow the database here: with KV_DATA in the working folder the log
    // goes beside the executable. In the other two rows the log lies next to the database.
    QTest::newRow("working folder's KV_DATA over the user's") << true << true << false << "work/KV_DATA"
                                                              << "bin/log" << 1111;
    QTest::newRow("--data-dir over both") << true << true << true << "opt/KV_DATA"
                                          << "opt/log" << 3333;
    QTest::newRow("otherwise the user's data location") << false << true << false << "xdg/vidstation/KV_DATA"
                                                        << "xdg/vidstation/log" << 2222;
}

void TestDataDir::folderRule()
{
    QFETCH(bool, kvInWork);
    QFETCH(bool, kvInUser);
    QFETCH(bool, option);
    QFETCH(QString, database);
    QFETCH(QString, logFolder);
    QFETCH(int, port);

    // Each database gets a port of its own, 1111, 2222 or 3333, so the port in the log proves
    // which file was read.
    if (kvInWork)
        QVERIFY(prepare(path(QStringLiteral("work/KV_DATA")), 1111));
    if (kvInUser)
        QVERIFY(prepare(path(QStringLiteral("xdg/vidstation/KV_DATA")), 2222));
    // Made in every row, so the rows without the option also show that a complete data folder is
    // left alone when nobody names it.
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QStringList args =
        option ? QStringList {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))} : QStringList();
    QProcess *station = start(path(QStringLiteral("work")), args);
    QVERIFY(station);

    const QString log = StationRun::logFileIn(path(logFolder));
    // The quotes are part of the search text: "1111" does not match inside a longer number such as
    // 11112.
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("\"%1\"").arg(port)), 20000);
    const QString text = readText(log);
    QVERIFY2(
        text.contains(QStringLiteral("KV_DATA: %1, log folder: %2").arg(path(database), path(logFolder))),
        qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("connectSql ok")));
    // The logs went to one folder only; nothing was written into the working folder.
    for (const char *other : {"bin/log", "work/log", "opt/log", "xdg/vidstation/log"}) {
        const QString folder = QString::fromLatin1(other);
        if (folder != logFolder)
            QVERIFY2(!QFileInfo::exists(path(folder)), other);
    }
    // Expected content of work/. In the --data-dir row KV_DATA lies there but is not opened, so it
    // must stay without companions; in the last row the folder must stay empty.
    QStringList inWork;
    if (kvInWork)
        inWork << QStringLiteral("KV_DATA");
    // Appended in the order the listing returns them: sorted by name, '-' comes before '.', so
    // -shm and -wal precede .lock.
    if (database.startsWith(QLatin1String("work/")))
        inWork << QStringLiteral("KV_DATA-shm") << QStringLiteral("KV_DATA-wal") // SQLite's write-ahead log
               << QStringLiteral("KV_DATA.lock"); // held while the station runs
    // The start's check closes its connection before the station's database worker opens one: the
    // log of the worker's connection may follow the settings line by a moment.
    QTRY_COMPARE_WITH_TIMEOUT(
        QDir(path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        inWork, 10000);
    QCOMPARE(station->state(), QProcess::Running);
}

void TestDataDir::unwritableLogReportedStationWorks_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a file named log") << "file";
    QTest::newRow("a full disk") << "full";
    QTest::newRow("no permission") << "permission";
}

void TestDataDir::unwritableLogReportedStationWorks()
{
    QFETCH(QString, obstacle);
    // Permission bits do not stop root, so the log would not be blocked and the row would prove
    // nothing.
    if (obstacle == QLatin1String("permission") && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");

    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QString logFolder = path(QStringLiteral("opt/log"));
    // The names are built before the start because the station has not created any of these files
    // yet.
    QStringList logFiles;
    for (const QString &level : kLevels)
        logFiles << logFolder + QStringLiteral("/vidstation_%1_%2_log.txt").arg(level, today());
    BlockedLogFolder blocked(logFolder, obstacle, logFiles);
    QVERIFY(blocked.isBlocked());

    QProcess *station =
        start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(station);
    QString err;
    // Reading empties the process's buffer, so each poll adds to err. The counts below therefore
    // cover the whole output since the start and not just the last piece.
    const auto stderrShows = [&](const QString &text) {
        err += QString::fromUtf8(station->readAllStandardError());
        return err.contains(text);
    };
    // Every message still reaches the standard error; the reader works.
    QTRY_VERIFY_WITH_TIMEOUT(stderrShows(QStringLiteral("win true")), 20000);
    // The expected number can be found in the bytes: 1f 3c is 0x1f3c = 7996. In the second card
    // further down, 30 39 is 0x3039 = 12345.
    QVERIFY(m_reader->write(QByteArray::fromHex("a00b01001f3c5a78")));
    QTRY_VERIFY_WITH_TIMEOUT(stderrShows(QStringLiteral("card number: 7996")), 10000);
    // Several messages were lost by now, but the loss is announced once, not per message.
    QCOMPARE(err.count(QStringLiteral("log entries are lost")), 1);
    QVERIFY2(err.contains(logFolder), qPrintable(err.left(2000)));
    QCOMPARE(station->state(), QProcess::Running);

    // Once the folder can be written again, one line says so and the entries are in the file.
    QVERIFY(blocked.clear());
    QVERIFY(m_reader->write(QByteArray::fromHex("a00b01003039aa55")));
    QTRY_VERIFY_WITH_TIMEOUT(stderrShows(QStringLiteral("card number: 12345")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        StationRun::logIn(logFolder).contains(QStringLiteral("card number: 12345")), 10000);
    QCOMPARE(err.count(QStringLiteral("log entries are written again")), 1);
    // Still one: the recovery must not bring a second notice of loss.
    QCOMPARE(err.count(QStringLiteral("log entries are lost")), 1);
    QCOMPARE(station->state(), QProcess::Running);
}

void TestDataDir::secondStationExits_data()
{
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QString>("dataDir");

    QTest::newRow("same --data-dir") << "work"
                                     << "opt";
    // No option is given here: the second station finds KV_DATA in its working folder and so
    // arrives at the same folder by another rule.
    QTest::newRow("started in the data folder") << "opt" << QString();
    QTest::newRow("through a link to the folder") << "work"
                                                  << "link";
}

void TestDataDir::secondStationExits()
{
    QFETCH(QString, workDir);
    QFETCH(QString, dataDir);

    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    // The link is made in every row, but only the last one goes through it.
    QVERIFY(QFile::link(path(QStringLiteral("opt")), path(QStringLiteral("link"))));
    QProcess *first =
        start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(first);
    // Waiting for the first station's database connection decides the race: without it the second
    // might get the lock first.
    QTRY_VERIFY_WITH_TIMEOUT(
        StationRun::logIn(path(QStringLiteral("opt/log"))).contains(QStringLiteral("connectSql ok")), 20000);
    // A station that has run for an hour still holds its folder: its lock never ages out (Linux
    // keeps it by the lock's flock as well; elsewhere only the station's setting does).
    QFile lock(path(QStringLiteral("opt/KV_DATA.lock")));
    // setFileTime needs an open file. ReadWrite keeps the content, while WriteOnly would truncate
    // it and wipe the holder's entry.
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    lock.close();

    const QStringList args =
        dataDir.isEmpty() ? QStringList() : QStringList {QStringLiteral("--data-dir"), path(dataDir)};
    QProcess *second = start(path(workDir), args);
    QVERIFY(second);
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    // Exit code 3 means the folder is held by another station; a lock file that cannot be used at
    // all gives 8, as the later tests check.
    QCOMPARE(second->exitCode(), 3);
    QVERIFY(QString::fromUtf8(second->readAllStandardError()).contains(QStringLiteral("程序已在运行")));
    QCOMPARE(first->state(), QProcess::Running);
    // The refused station must not take the holder's lock file with it when it exits.
    QVERIFY(QFile::exists(lock.fileName()));
}

void TestDataDir::lockRemovedWhileRunning_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by an empty file") << true;
}

// The lock file deleted (or swapped) beside a running station: it takes the lock again within two
// seconds, so a second station is still refused.
void TestDataDir::lockRemovedWhileRunning()
{
    QFETCH(bool, replaced);
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QStringList args {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))};
    const QString log = StationRun::logFileIn(path(QStringLiteral("opt/log")));
    QProcess *first = start(path(QStringLiteral("work")), args);
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("connectSql ok")), 20000);
    const QString lockFile = path(QStringLiteral("opt/KV_DATA.lock"));
    // On Linux this removes just the name. The station keeps its lock on a file nobody can find
    // any more, and a newcomer could create and lock a new one under the old name.
    QVERIFY(QFile::remove(lockFile));
    // With a new file under the same name, checking that the path exists is not enough: the
    // station has to notice that it is a different file.
    if (replaced) {
        QFile empty(lockFile);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    QElapsedTimer clock;
    clock.start();
    // logFileIn gives the Debug file's path, but the message is a warning, so the level in the
    // name is exchanged.
    QString warnings = log;
    warnings.replace(QStringLiteral("_Debug_"), QStringLiteral("_Warning_"));
    QTRY_VERIFY2_WITH_TIMEOUT(readText(warnings).contains(QStringLiteral("the lock is taken again")),
        qPrintable(warnings + readText(log)), 5000);
    // The poll above waits up to five seconds, longer than allowed, so that a late station fails
    // here with its measured time and not with a bare timeout.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QFile::exists(lockFile));

    QProcess *second = start(path(QStringLiteral("work")), args);
    QVERIFY(second);
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 3);
    QVERIFY(QString::fromUtf8(second->readAllStandardError()).contains(QStringLiteral("程序已在运行")));
    QCOMPARE(first->state(), QProcess::Running);
}

void TestDataDir::staleLockTakenOver()
{
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QStringList args {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))};
    const QString log = StationRun::logFileIn(path(QStringLiteral("opt/log")));
    QProcess *killed = start(path(QStringLiteral("work")), args);
    QVERIFY(killed);
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("connectSql ok")), 20000);
    // A killed process cannot tidy up, so its lock file stays behind with the id of a process that
    // is gone.
    killed->kill();
    QVERIFY(killed->waitForFinished(10000));
    const QString lockFile = path(QStringLiteral("opt/KV_DATA.lock"));
    QVERIFY(QFile::exists(lockFile));

    // Both runs append to the same log file, so the old text is still there. The new station is
    // recognised by the count going up by one, for example from 1 to 2.
    const int before = readText(log).count(QStringLiteral("connectSql ok"));
    QProcess *next = start(path(QStringLiteral("work")), args);
    QVERIFY(next);
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).count(QStringLiteral("connectSql ok")) == before + 1, 20000);
    QCOMPARE(next->state(), QProcess::Running);
    // The first line of the lock file is the holder's process id. It must be the new station's,
    // which shows that the file was rewritten and not just tolerated.
    QCOMPARE(readText(lockFile).section(QLatin1Char('\n'), 0, 0).toLongLong(), next->processId());
}

void TestDataDir::leftoverLockTakenOver_data()
{
    // content is what lies in the lock file before the start, logged the reason the station must
    // give for taking it over. The row with a foreign host uses this test's own process id, which
    // is certainly alive, so a check of the id alone would see a living holder.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logged");
    // A kill or a power cut between creating the file and writing it.
    QTest::newRow("empty") << QByteArray() << "it was empty";
    // A power cut after the size reached the disk, before the data did.
    QTest::newRow("NUL-filled") << QByteArray(24, '\0') << "it held only NUL bytes";
    // Copied from another PC with the data folder; its process id may well be alive here.
    QTest::newRow("another host's") << QByteArray::number(QCoreApplication::applicationPid())
            + "\nvidstation\nyard-pc-7\n"
                                    << "it came from host yard-pc-7";
    QTest::newRow("no process id") << QByteArray("vidstation\n") << "it held no process id";
}

// The content only names a holder: a file whose lock nobody holds is taken over and said so.
void TestDataDir::leftoverLockTakenOver()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, logged);
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QString lockFile = path(QStringLiteral("opt/KV_DATA.lock"));
    QFile file(lockFile);
    // Possible only after prepareDataDir has made opt/. The file is closed before the station
    // starts, so no one holds it and only its content is left to judge.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();

    QProcess *station =
        start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(station);
    const QString log = StationRun::logFileIn(path(QStringLiteral("opt/log")));
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("connectSql ok")), 20000);
    // Taking over a lock is logged as a warning, so the text is looked up in that level's file.
    const QString text = readText(path(QStringLiteral("opt/log/vidstation_Warning_%1_log.txt").arg(today())));
    QVERIFY2(text.contains(QStringLiteral("took over ") + lockFile), qPrintable(text.left(2000)));
    QVERIFY2(text.contains(logged), qPrintable(text.left(2000)));
    QCOMPARE(station->state(), QProcess::Running);
    QCOMPARE(readText(lockFile).section(QLatin1Char('\n'), 0, 0).toLongLong(), station->processId());

    // And it is a lock: a second station is refused.
    QProcess *second =
        start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(second);
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitCode(), 3);
    // The id in the message is the first station's, not the one that was left in the file.
    QVERIFY(QString::fromUtf8(second->readAllStandardError())
                .contains(QStringLiteral("held by process %1").arg(station->processId())));
}

void TestDataDir::symlinkAtLockRefused()
{
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QString target = path(QStringLiteral("elsewhere"));
    // The target does not exist. Opening the lock path for writing in the ordinary way would
    // follow the link and create it, which the check at the end would show.
    QVERIFY(QFile::link(target, path(QStringLiteral("opt/KV_DATA.lock"))));
    QProcess *station =
        start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(station);
    QVERIFY(station->waitForFinished(30000));
    QCOMPARE(station->exitStatus(), QProcess::NormalExit);
    QCOMPARE(station->exitCode(), 8);
    const QString err = QString::fromUtf8(station->readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("锁文件KV_DATA.lock不是普通文件: 是符号链接")),
        qPrintable(err.left(2000)));
    // A link is not a running station: the user must get the true cause, and the database must not
    // be opened.
    QVERIFY(!err.contains(QStringLiteral("程序已在运行")));
    QVERIFY(!err.contains(QStringLiteral("connectSql")));
    // Nothing was written through the link.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(QFileInfo(path(QStringLiteral("opt/KV_DATA.lock"))).isSymLink());
}

void TestDataDir::modesTightenedAtStart_data()
{
    // A umask only takes bits away: a file asked for with 0666 becomes 0644 under 022 and stays
    // 0666 under 0. Neither is 0600, so owner-only files have to come from the station itself.
    QTest::addColumn<int>("umaskValue");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 0;
}

// A data folder, KV_DATA and log files that others may read (made by hand, copied in): the station
// makes them owner-only at start and says so; what it makes itself is owner-only whatever the umask.
void TestDataDir::modesTightenedAtStart()
{
    QFETCH(int, umaskValue);
    const QString opt = path(QStringLiteral("opt"));
    QVERIFY(prepareDataDir(opt, 3333));
    // A log file of today that exists before the start, to test that old files are tightened and
    // not only new ones made properly.
    const QString oldLog = opt + QStringLiteral("/log/vidstation_Info_%1_log.txt").arg(today());
    QVERIFY(QDir().mkpath(opt + QStringLiteral("/log")));
    {
        QFile f(oldLog);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The modes are set explicitly, as those left by stationdb and the test's own umask are not
    // known here. Only the first element spells out its type; the braces after it take it over.
    for (const auto &[name, mode] : {std::pair<QString, int>(opt, 0755), {opt + QStringLiteral("/log"), 0755},
             {opt + QStringLiteral("/KV_DATA"), 0644}, {oldLog, 0644}})
        QVERIFY(::chmod(QFile::encodeName(name).constData(), mode_t(mode)) == 0);

    // The umask belongs to the whole process and is inherited by the child. It is changed just
    // around start, which returns once the child is running, and then put back for the test
    // itself.
    const mode_t saved = ::umask(mode_t(umaskValue));
    QProcess *station = start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), opt});
    ::umask(saved);
    QVERIFY(station);
    const QString log = StationRun::logFileIn(opt + QStringLiteral("/log"));
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("connectSql ok")), 20000);
    const QString text = readText(log);
    QVERIFY2(text.contains(QStringLiteral("made owner-only: %1/KV_DATA: mode 0644 -> 0600").arg(opt)),
        qPrintable(text.left(2000)));
    // Folders keep the owner's execute bit, 0700 and not 0600, since without it they could not be
    // entered.
    QVERIFY(text.contains(QStringLiteral("made owner-only: %1: mode 0755 -> 0700").arg(opt)));
    // The mask drops the file type bits. A missing file gives -1, which equals no mode, so it
    // fails the comparison.
    const auto modeOf = [](const QString &name) {
        struct stat st = {};
        return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QCOMPARE(modeOf(opt), 0700);
    QCOMPARE(modeOf(opt + QStringLiteral("/log")), 0700);
    QStringList files {opt + QStringLiteral("/KV_DATA"), opt + QStringLiteral("/KV_DATA.lock"), oldLog, log};
    // SQLite creates and removes these two as it needs them, so they are checked only if they are
    // there at this moment.
    for (const char *suffix : {"-wal", "-shm"}) {
        if (QFileInfo::exists(opt + QStringLiteral("/KV_DATA") + QLatin1String(suffix)))
            files << opt + QStringLiteral("/KV_DATA") + QLatin1String(suffix);
    }
    for (const QString &file : files)
        QVERIFY2(
            modeOf(file) == 0600, qPrintable(QStringLiteral("%1: %2").arg(file).arg(modeOf(file), 0, 8)));
}

void TestDataDir::lockUnavailable_data()
{
    // cause is the station's own wording, systemText the system's message for the error; both must
    // appear.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("systemText");
    QTest::newRow("read-only folder") << "ro"
                                      << "文件夹只读"
                                      << "Read-only file system";
    QTest::newRow("full disk") << "full"
                               << "磁盘已满"
                               << "No space left on device";
}

// The data folder on a small file system of its own, in a mount namespace of the station's own, so
// nothing outlives the run: full to the last block, or mounted read-only.
void TestDataDir::lockUnavailable()
{
    QFETCH(QString, how);
    QFETCH(QString, cause);
    QFETCH(QString, systemText);
    // A trial run: the result is not 0 when the rights are missing, and also when there is no
    // unshare program.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        QSKIP("needs unshare -m (root) for a file system of the test's own");
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QString mountPoint = path(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(mountPoint));
    // $1 is the mount point, $2 the prepared folder, $3 the row's kind, $4 the program. KV_DATA is
    // copied first, as neither a full nor a read-only file system would take it later. dd is meant
    // to fail once the space is used up, so "|| true" keeps set -e from ending the script. exec
    // puts the station in the shell's place, so exit code and standard error are its own.
    const QString script =
        QStringLiteral("set -e; mount -t tmpfs -o size=1m tmpfs \"$1\"; cp \"$2/KV_DATA\" \"$1/\"; "
                       "if [ \"$3\" = full ]; then dd if=/dev/zero of=\"$1/fill\" bs=4k 2>/dev/null || true; "
                       "else mount -o remount,ro \"$1\"; fi; exec \"$4\" --data-dir \"$1\"");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("xdg")));
    env.insert(QStringLiteral("VIDSTATION_START_BOX_MS"), QStringLiteral("100"));
    // A local object and not an entry of m_stations: start runs the station directly, while here
    // it must be launched inside the namespace. The destructor ends it if the test stops early.
    QProcess station;
    station.setProcessEnvironment(env);
    station.setStandardOutputFile(QProcess::nullDevice());
    // The second "sh" fills $0, so that the mount point becomes $1.
    station.start(QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
            mountPoint, path(QStringLiteral("opt")), how, m_run->folder() + QStringLiteral("/vidstation")});
    QVERIFY(station.waitForFinished(30000));
    const QString err = QString::fromUtf8(station.readAllStandardError());
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == 8, qPrintable(err.left(2000)));
    QVERIFY2(
        err.contains(QStringLiteral("锁文件KV_DATA.lock无法使用: ") + cause), qPrintable(err.left(2000)));
    QVERIFY2(err.contains(systemText), qPrintable(err.left(2000)));
    // Without a lock the station must refuse to run, neither going on unlocked nor opening the
    // database.
    QVERIFY(!err.contains(QStringLiteral("starting without it")));
    QVERIFY(!err.contains(QStringLiteral("connectSql")));
}

// The test itself opens no window, so a QCoreApplication is enough for its processes and timers.
QTEST_GUILESS_MAIN(TestDataDir)
#include "tst_datadir.moc"
