#include "PtyPair.h"
#include "SimServer.h"
#include "brokendatabase.h"
#include "stationrun.h"
#include "support/PingCapability.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QByteArray kKey = "604817";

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
    bool startStation();
    QString log() const { return m_run->log(); }
    bool logShows(const QString &text) const { return log().contains(text); }
    QString databasePath() const
    {
        return QFileInfo(m_run->path()).canonicalFilePath() + QStringLiteral("/KV_DATA");
    }

    std::unique_ptr<StationRun> m_run;
    QString m_pingRefused;
};

void TestFaultProcess::initTestCase()
{
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationdb")));
    m_pingRefused = pingRefusedHere();
}

void TestFaultProcess::init()
{
    m_run = std::make_unique<StationRun>();
    QVERIFY(m_run->isValid());
}

void TestFaultProcess::cleanup()
{
    // Killed: a station that failed a check may still wait in a box.
    m_run->killStation();
    m_run.reset();
}

bool TestFaultProcess::startStation()
{
    // The folder is named, so that a missing or unusable KV_DATA is looked for there and not in the
    // user's data location; the log is written there too.
    m_run->setLogFolder(m_run->filePath(QStringLiteral("log")));
    return m_run->startStation({QStringLiteral("--data-dir"), m_run->path()});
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
    server.setSignKey(kKey);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy connected(&server, &SimServer::clientConnected);
    QSignalSpy disconnected(&server, &SimServer::clientDisconnected);
    PtyPair reader;
    QVERIFY(reader.isOpen());
    // Where ping is barred the station does not connect; an address that is none keeps it from trying.
    QVERIFY(m_run->prepare(withServer ? QStringLiteral("127.0.0.1") : QStringLiteral("999.1.1.1"),
        server.serverPort(), kKey, reader.slavePath()));

    QVERIFY(startStation());
    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("win true")), 20000);
    if (withServer)
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 20000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("QtPing(serIp): false")), 20000);
    QVERIFY(!logShows(QStringLiteral("软件关闭时间:")));

    QCOMPARE(::kill(static_cast<pid_t>(m_run->station()->processId()), signalNumber), 0);
    QVERIFY(m_run->station()->waitForFinished(20000));
    QCOMPARE(m_run->station()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run->station()->exitCode(), 0);
    const QString text = log();
    QVERIFY(text.contains(QStringLiteral("signal %1 received").arg(signalNumber)));
    QVERIFY(text.contains(QStringLiteral("软件关闭时间:")));
    QVERIFY(text.indexOf(QStringLiteral("软件关闭时间:")) > text.indexOf(QStringLiteral("received")));
    if (serverAnswers && !withServer)
        QSKIP(qPrintable(QStringLiteral("no server connection to see closed: the system refuses ping here: ")
            + m_pingRefused));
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
    const QString path = m_run->filePath(QStringLiteral("KV_DATA"));
    std::unique_ptr<DatabaseLock> lock;
    QVERIFY(spoilDatabase(path, how, lock));
    QVERIFY(startStation());
    // The line that names the file comes before the box, which then waits for the operator.
    QTRY_VERIFY_WITH_TIMEOUT(
        logShows(QStringLiteral("database ") + databasePath() + QLatin1Char(':')), 20000);
    // A stop by the system ends the box; the start must not go on to the reader and the server.
    QCOMPARE(::kill(static_cast<pid_t>(m_run->station()->processId()), SIGTERM), 0);
    QVERIFY(m_run->station()->waitForFinished(20000));
    QCOMPARE(m_run->station()->exitStatus(), QProcess::NormalExit);
    // Not 0: a database that cannot be used is a fault, which the service does not restart on.
    QCOMPARE(m_run->station()->exitCode(), 6);
    const QString text = log();
    QVERIFY(text.contains(QStringLiteral("connectSql error")));
    QVERIFY(!text.contains(QStringLiteral("connectSql ok")));
    QVERIFY2(!text.contains(QStringLiteral("软件启动时间:")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("QtPing")));
    QVERIFY(!text.contains(QStringLiteral("串口启动")));
    // Nothing is made in place of the missing file: the folder holds the program and its log only.
    if (how == QLatin1String("missing"))
        QCOMPARE(QDir(m_run->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("bin"), QStringLiteral("log")}));
    Q_UNUSED(cause)
}

void TestFaultProcess::stationdbCheck_data()
{
    addBrokenDatabaseCheckRows();
}

void TestFaultProcess::stationdbCheck()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString path = m_run->filePath(QStringLiteral("site/KV_DATA"));
    std::unique_ptr<DatabaseLock> lock;
    QVERIFY(spoilDatabase(path, how, lock));
    // A sound file holds settings the station can connect with, too.
    if (how == QLatin1String("sound")) {
        const QList<QStringList> settings {
            {"ServerIP", "127.0.0.1"}, {"ServerProt", "40008"}, {"SignKey", "604817"}};
        for (const QStringList &pair : settings)
            QCOMPARE(m_run->runStationdb(
                         {QStringLiteral("set"), pair.at(0), pair.at(1), QStringLiteral("--file"), path}),
                0);
    }
    QString output;
    QString errors;
    const int exitCode = m_run->runStationdb(
        {QStringLiteral("check"), QStringLiteral("--file"), path}, QByteArray(), &output, &errors);
    QVERIFY(exitCode >= 0);
    output.prepend(errors);
    QCOMPARE(exitCode, how == QLatin1String("sound") ? 0 : 1);
    QVERIFY2(output.contains(said), qPrintable(output));
    QVERIFY2(output.contains(QFileInfo(path).absoluteFilePath()), qPrintable(output));
    if (how == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestFaultProcess)
#include "tst_faultprocess.moc"
