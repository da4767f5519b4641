#include "PtyPair.h"
#include "blockedlogfolder.h"
#include "stationrun.h"

#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

const QStringList kLevels{QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"),
                          QStringLiteral("Critical"), QStringLiteral("Fatal")};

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
    void staleLockTakenOver();

private:
    QString path(const QString &relative) const { return m_run->filePath(relative); }
    // A KV_DATA made by stationdb whose server port tells which file the station read.
    bool prepare(const QString &file, int port);
    // The same with "stationdb --data-dir", which makes the folder itself.
    bool prepareDataDir(const QString &dir, int port);
    bool prepare(const QStringList &location, int port);
    QProcess *start(const QString &workDir, const QStringList &arguments);

    std::unique_ptr<StationRun> m_run;
    std::unique_ptr<PtyPair> m_reader;
    std::vector<std::unique_ptr<QProcess>> m_stations;
};

void TestDataDir::initTestCase()
{
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationdb")));
}

void TestDataDir::init()
{
    // StationRun's folder is the root, its bin/ the copy of the program.
    m_run = std::make_unique<StationRun>();
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_run->isValid());
    QVERIFY(m_reader->isOpen());
    const QDir dir(m_run->path());
    for (const char *name : {"work", "xdg"})
        QVERIFY(dir.mkdir(QString::fromLatin1(name)));
}

void TestDataDir::cleanup()
{
    for (auto &station : m_stations) {
        if (station->state() != QProcess::NotRunning) {
            station->kill();
            station->waitForFinished(10000);
        }
    }
    m_stations.clear();
    m_reader.reset();
    if (m_run)
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_run->path()});
    m_run.reset();
}

bool TestDataDir::prepare(const QString &file, int port)
{
    QDir().mkpath(QFileInfo(file).path());
    return prepare(QStringList{QStringLiteral("--file"), file}, port);
}

bool TestDataDir::prepareDataDir(const QString &dir, int port)
{
    return prepare(QStringList{QStringLiteral("--data-dir"), dir}, port)
        && QFileInfo::exists(dir + QStringLiteral("/KV_DATA"));
}

bool TestDataDir::prepare(const QStringList &location, int port)
{
    const QString set = QStringLiteral("set");
    const QList<QStringList> steps{
        QStringList{QStringLiteral("init")} + location,
        QStringList{set, QStringLiteral("ServerIP"), QStringLiteral("999.1.1.1")} + location,
        QStringList{set, QStringLiteral("ServerProt"), QString::number(port)} + location,
        QStringList{set, QStringLiteral("ComName"), m_reader->slavePath()} + location,
        QStringList{set, QStringLiteral("ComBund"), QStringLiteral("57600")} + location,
    };
    for (const QStringList &args : steps) {
        if (m_run->stationdb(args).isNull())
            return false;
    }
    return true;
}

QProcess *TestDataDir::start(const QString &workDir, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("xdg")));
    // Its standard error is read, not passed on.
    auto station = m_run->stationProcess(workDir, arguments, env);
    station->start();
    if (!station->waitForStarted(10000))
        return nullptr;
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

    QTest::newRow("working folder's KV_DATA over the user's") << true << true << false << "work/KV_DATA" << "bin/log" << 1111;
    QTest::newRow("--data-dir over both") << true << true << true << "opt/KV_DATA" << "opt/log" << 3333;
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

    if (kvInWork)
        QVERIFY(prepare(path(QStringLiteral("work/KV_DATA")), 1111));
    if (kvInUser)
        QVERIFY(prepare(path(QStringLiteral("xdg/vidstation/KV_DATA")), 2222));
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QStringList args = option ? QStringList{QStringLiteral("--data-dir"), path(QStringLiteral("opt"))} : QStringList();
    QProcess *station = start(path(QStringLiteral("work")), args);
    QVERIFY(station);

    const QString log = StationRun::logFileIn(path(logFolder));
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("\"%1\"").arg(port)), 20000);
    const QString text = readText(log);
    QVERIFY2(text.contains(QStringLiteral("KV_DATA: %1, log folder: %2").arg(path(database), path(logFolder))),
             qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("connectSql ok")));
    // The logs went to one folder only; nothing was written into the working folder.
    for (const char *other : {"bin/log", "work/log", "opt/log", "xdg/vidstation/log"}) {
        const QString folder = QString::fromLatin1(other);
        if (folder != logFolder)
            QVERIFY2(!QFileInfo::exists(path(folder)), other);
    }
    QStringList inWork;
    if (kvInWork)
        inWork << QStringLiteral("KV_DATA");
    if (database.startsWith(QLatin1String("work/")))
        inWork << QStringLiteral("KV_DATA-shm") << QStringLiteral("KV_DATA-wal") // SQLite's write-ahead log
               << QStringLiteral("KV_DATA.lock"); // held while the station runs
    QCOMPARE(QDir(path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), inWork);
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
    if (obstacle == QLatin1String("permission") && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");

    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QString logFolder = path(QStringLiteral("opt/log"));
    QStringList logFiles;
    for (const QString &level : kLevels)
        logFiles << logFolder + QStringLiteral("/vidstation_%1_%2_log.txt").arg(level, today());
    BlockedLogFolder blocked(logFolder, obstacle, logFiles);
    QVERIFY(blocked.isBlocked());

    QProcess *station = start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(station);
    QString err;
    const auto stderrShows = [&](const QString &text) {
        err += QString::fromUtf8(station->readAllStandardError());
        return err.contains(text);
    };
    // Every message still reaches the standard error; the reader works.
    QTRY_VERIFY_WITH_TIMEOUT(stderrShows(QStringLiteral("win true")), 20000);
    QVERIFY(m_reader->write(QByteArray::fromHex("a00b01001f3c5a78")));
    QTRY_VERIFY_WITH_TIMEOUT(stderrShows(QStringLiteral("card number: 7996")), 10000);
    QCOMPARE(err.count(QStringLiteral("log entries are lost")), 1);
    QVERIFY2(err.contains(logFolder), qPrintable(err.left(2000)));
    QCOMPARE(station->state(), QProcess::Running);

    // Once the folder can be written again, one line says so and the entries are in the file.
    QVERIFY(blocked.clear());
    QVERIFY(m_reader->write(QByteArray::fromHex("a00b01003039aa55")));
    QTRY_VERIFY_WITH_TIMEOUT(stderrShows(QStringLiteral("card number: 12345")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(StationRun::logIn(logFolder).contains(QStringLiteral("card number: 12345")), 10000);
    QCOMPARE(err.count(QStringLiteral("log entries are written again")), 1);
    QCOMPARE(err.count(QStringLiteral("log entries are lost")), 1);
    QCOMPARE(station->state(), QProcess::Running);
}

void TestDataDir::secondStationExits_data()
{
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QString>("dataDir");

    QTest::newRow("same --data-dir") << "work" << "opt";
    QTest::newRow("started in the data folder") << "opt" << QString();
    QTest::newRow("through a link to the folder") << "work" << "link";
}

void TestDataDir::secondStationExits()
{
    QFETCH(QString, workDir);
    QFETCH(QString, dataDir);

    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    QVERIFY(QFile::link(path(QStringLiteral("opt")), path(QStringLiteral("link"))));
    QProcess *first = start(path(QStringLiteral("work")), {QStringLiteral("--data-dir"), path(QStringLiteral("opt"))});
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(StationRun::logIn(path(QStringLiteral("opt/log"))).contains(QStringLiteral("connectSql ok")),
                             20000);
    // A station that has run for an hour still holds its folder: its lock never ages out (Linux
    // keeps it by the lock's flock as well; elsewhere only the station's setting does).
    QFile lock(path(QStringLiteral("opt/KV_DATA.lock")));
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    lock.close();

    const QStringList args = dataDir.isEmpty() ? QStringList()
                                               : QStringList{QStringLiteral("--data-dir"), path(dataDir)};
    QProcess *second = start(path(workDir), args);
    QVERIFY(second);
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 3);
    QVERIFY(QString::fromUtf8(second->readAllStandardError()).contains(QStringLiteral("程序已在运行")));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(QFile::exists(lock.fileName()));
}

void TestDataDir::staleLockTakenOver()
{
    QVERIFY(prepareDataDir(path(QStringLiteral("opt")), 3333));
    const QStringList args{QStringLiteral("--data-dir"), path(QStringLiteral("opt"))};
    const QString log = StationRun::logFileIn(path(QStringLiteral("opt/log")));
    QProcess *killed = start(path(QStringLiteral("work")), args);
    QVERIFY(killed);
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("connectSql ok")), 20000);
    killed->kill();
    QVERIFY(killed->waitForFinished(10000));
    const QString lockFile = path(QStringLiteral("opt/KV_DATA.lock"));
    QVERIFY(QFile::exists(lockFile));

    const int before = readText(log).count(QStringLiteral("connectSql ok"));
    QProcess *next = start(path(QStringLiteral("work")), args);
    QVERIFY(next);
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).count(QStringLiteral("connectSql ok")) == before + 1, 20000);
    QCOMPARE(next->state(), QProcess::Running);
    QCOMPARE(readText(lockFile).section(QLatin1Char('\n'), 0, 0).toLongLong(), next->processId());
}

QTEST_GUILESS_MAIN(TestDataDir)
#include "tst_datadir.moc"
