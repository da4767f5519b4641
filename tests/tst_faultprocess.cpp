#include "PtyPair.h"
#include "SimServer.h"
#include "brokendatabase.h"
#include "support/PingCapability.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QString kKey = QStringLiteral("604817");

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("STATION_BIN_DIR"));
}

} // namespace

// The real station in a folder of its own (a copy of the program there, so that its log holds only
// this run), stopped by the system or started on a spoilt database; and stationdb's check.
class TestFaultProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stopBySystem_data();
    void stopBySystem();
    void spoiltDatabaseEndsTheStart_data();
    void spoiltDatabaseEndsTheStart();
    void stationdbCheck_data();
    void stationdbCheck();

private:
    bool stationdb(const QStringList &args, const QByteArray &input = QByteArray(), QString *errors = nullptr,
                   int *exitCode = nullptr);
    bool startStation();
    QString log() const;
    bool logShows(const QString &text) const { return log().contains(text); }
    QString databasePath() const { return QFileInfo(m_dir->path()).canonicalFilePath() + QStringLiteral("/KV_DATA"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_station;
    QString m_pingRefused;
};

void TestFaultProcess::initTestCase()
{
    QVERIFY(QFile::exists(binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(binDir() + QStringLiteral("/stationdb")));
    m_pingRefused = pingRefusedHere();
}

void TestFaultProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/vidstation"), m_dir->filePath(QStringLiteral("bin/vidstation"))));
}

void TestFaultProcess::cleanup()
{
    if (m_station) {
        if (m_station->state() != QProcess::NotRunning) {
            m_station->kill();
            m_station->waitForFinished(10000);
        }
        m_station.reset();
    }
    m_dir.reset();
}

bool TestFaultProcess::stationdb(const QStringList &args, const QByteArray &input, QString *errors, int *exitCode)
{
    QProcess tool;
    tool.setWorkingDirectory(m_dir->path());
    tool.start(binDir() + QStringLiteral("/stationdb"), args);
    if (!tool.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit)
        return false;
    if (errors)
        *errors = QString::fromUtf8(tool.readAllStandardError()) + QString::fromUtf8(tool.readAllStandardOutput());
    if (exitCode) {
        *exitCode = tool.exitCode();
        return true;
    }
    if (tool.exitCode() != 0)
        qWarning() << "stationdb" << args.first() << tool.readAllStandardError();
    return tool.exitCode() == 0;
}

bool TestFaultProcess::startStation()
{
    m_station = std::make_unique<QProcess>();
    m_station->setWorkingDirectory(m_dir->path());
    m_station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_station->setStandardOutputFile(QProcess::nullDevice());
    // The folder is named, so that a missing or unusable KV_DATA is looked for there and not in the
    // user's data location.
    m_station->start(m_dir->filePath(QStringLiteral("bin/vidstation")),
                     {QStringLiteral("--data-dir"), m_dir->path()});
    return m_station->waitForStarted(10000);
}

QString TestFaultProcess::log() const
{
    QFile file(m_dir->filePath(QStringLiteral("log/vidstation_Debug_%1_log.txt")
                                   .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TestFaultProcess::stopBySystem_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("serverAnswers");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    // The server error box of the start is open, before the main event loop has begun.
    QTest::newRow("SIGTERM while a box is open") << int(SIGTERM) << false;
}

void TestFaultProcess::stopBySystem()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, serverAnswers);
    const bool withServer = serverAnswers && m_pingRefused.isEmpty();
    SimServer server;
    server.setSignKey(kKey.toLatin1());
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy connected(&server, &SimServer::clientConnected);
    QSignalSpy disconnected(&server, &SimServer::clientDisconnected);
    PtyPair reader;
    QVERIFY(reader.isOpen());
    const QString set = QStringLiteral("set");
    QVERIFY(stationdb({QStringLiteral("init")}));
    // Where ping is barred the station does not connect; an address that is none keeps it from trying.
    QVERIFY(stationdb({set, QStringLiteral("ServerIP"), withServer ? QStringLiteral("127.0.0.1") : QStringLiteral("999.1.1.1")}));
    QVERIFY(stationdb({set, QStringLiteral("ServerProt"), QString::number(server.serverPort())}));
    QVERIFY(stationdb({set, QStringLiteral("ComName"), reader.slavePath()}));
    QVERIFY(stationdb({set, QStringLiteral("ComBund"), QStringLiteral("57600")}));
    QVERIFY(stationdb({set, QStringLiteral("SignKey"), kKey}));

    QVERIFY(startStation());
    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("win true")), 20000);
    if (withServer)
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 20000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("QtPing(serIp): false")), 20000);
    QVERIFY(!logShows(QStringLiteral("软件关闭时间:")));

    QCOMPARE(::kill(static_cast<pid_t>(m_station->processId()), signalNumber), 0);
    QVERIFY(m_station->waitForFinished(20000));
    QCOMPARE(m_station->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_station->exitCode(), 0);
    const QString text = log();
    QVERIFY(text.contains(QStringLiteral("signal %1 received").arg(signalNumber)));
    QVERIFY(text.contains(QStringLiteral("软件关闭时间:")));
    QVERIFY(text.indexOf(QStringLiteral("软件关闭时间:")) > text.indexOf(QStringLiteral("received")));
    if (serverAnswers && !withServer)
        QSKIP(qPrintable(QStringLiteral("no server connection to see closed: the system refuses ping here: ") + m_pingRefused));
    if (withServer)
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
    else
        QCOMPARE(connected.count(), 0);
}

void TestFaultProcess::spoiltDatabaseEndsTheStart_data()
{
    addBrokenDatabaseRows();
}

void TestFaultProcess::spoiltDatabaseEndsTheStart()
{
    QFETCH(QString, how);
    QFETCH(QString, cause);
    const QString path = m_dir->filePath(QStringLiteral("KV_DATA"));
    QVERIFY(spoilDatabase(path, how));
    std::unique_ptr<DatabaseLock> lock;
    if (how == QLatin1String("locked")) {
        lock = std::make_unique<DatabaseLock>(path);
        QVERIFY(lock->isLocked());
    }
    QVERIFY(startStation());
    // The line that names the file comes before the box, which then waits for the operator.
    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("database ") + databasePath() + QLatin1Char(':')), 20000);
    // A stop by the system ends the box; the start must not go on to the reader and the server.
    QCOMPARE(::kill(static_cast<pid_t>(m_station->processId()), SIGTERM), 0);
    QVERIFY(m_station->waitForFinished(20000));
    QCOMPARE(m_station->exitStatus(), QProcess::NormalExit);
    // Not 0: a database that cannot be used is a fault, which the service does not restart on.
    QCOMPARE(m_station->exitCode(), 6);
    const QString text = log();
    QVERIFY(text.contains(QStringLiteral("connectSql error")));
    QVERIFY(!text.contains(QStringLiteral("connectSql ok")));
    QVERIFY2(!text.contains(QStringLiteral("软件启动时间:")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("QtPing")));
    QVERIFY(!text.contains(QStringLiteral("串口启动")));
    // Nothing is made in place of the missing file: the folder holds the program and its log only.
    if (how == QLatin1String("missing"))
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("bin"), QStringLiteral("log")}));
    Q_UNUSED(cause)
}

void TestFaultProcess::stationdbCheck_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("sound") << "sound" << "KV_DATA: ok";
    QTest::newRow("missing") << "missing" << "no such file";
    QTest::newRow("empty") << "empty" << "empty file";
    QTest::newRow("truncated to half") << "half" << "damaged";
    QTest::newRow("text file") << "text" << "not an SQLite database";
    QTest::newRow("header zeroed") << "header zeroed" << "not an SQLite database";
    QTest::newRow("folder") << "folder" << "not a file";
    QTest::newRow("locked") << "locked" << "locked by another program";
    QTest::newRow("no settings table") << "no settings" << "no settings table";
}

void TestFaultProcess::stationdbCheck()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString path = m_dir->filePath(QStringLiteral("site/KV_DATA"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(spoilDatabase(path, how));
    std::unique_ptr<DatabaseLock> lock;
    if (how == QLatin1String("locked")) {
        lock = std::make_unique<DatabaseLock>(path);
        QVERIFY(lock->isLocked());
    }
    QString output;
    int exitCode = -1;
    QVERIFY(stationdb({QStringLiteral("check"), QStringLiteral("--file"), path}, QByteArray(), &output, &exitCode));
    QCOMPARE(exitCode, how == QLatin1String("sound") ? 0 : 1);
    QVERIFY2(output.contains(said), qPrintable(output));
    QVERIFY2(output.contains(QFileInfo(path).absoluteFilePath()), qPrintable(output));
    if (how == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestFaultProcess)
#include "tst_faultprocess.moc"
