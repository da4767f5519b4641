#include "PingProbe.h"
#include "PtyPair.h"
#include "SimServer.h"
#include "pingtestutil.h"
#include "stationrun.h"
#include "support/PingCapability.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kKey = "604817";
const QString kPassword = QStringLiteral("Pit-7 gate");

// One frame as the simulated server saw it, with the time it arrived.
struct SeenFrame
{
    quint8 opCode;
    bool signatureGood;
    qint64 atMs;
};

} // namespace

// The real station program in a folder of its own, with a database made by stationdb, a reader on
// a pseudo-terminal and the simulated server. It shows its login dialog and waits; nobody logs in.
class TestStationProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void runsAgainstServerAndReader();
    void unreachableServerIsNotContacted();
    void registersWithStationCode_data();
    void registersWithStationCode();
    void secretsStayOutOfTheLogs();

private:
    // A station folder whose database names the server and the reader on a pseudo-terminal.
    bool prepare(const QString &serverIp, quint16 serverPort);
    bool logShows(const QString &text) const { return m_run->logSinceStart().contains(text); }
    void checkNoSecrets(const QString &folder);

    std::unique_ptr<StationRun> m_run;
    std::unique_ptr<PtyPair> m_reader;
    QString m_pingRefused;
};

void TestStationProcess::initTestCase()
{
    QVERIFY(!StationRun::binDir().isEmpty());
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationdb")));
    m_pingRefused = pingRefusedHere();
}

void TestStationProcess::cleanup()
{
    m_run.reset();
    m_reader.reset();
}

bool TestStationProcess::prepare(const QString &serverIp, quint16 serverPort)
{
    m_run = std::make_unique<StationRun>();
    m_reader = std::make_unique<PtyPair>();
    return m_run->isValid() && m_reader->isOpen()
        && m_run->prepare(serverIp, serverPort, kKey, m_reader->slavePath()) && m_run->setPassword(kPassword);
}

void TestStationProcess::runsAgainstServerAndReader()
{
    if (!m_pingRefused.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the system refuses ping its socket here: ") + m_pingRefused));
    // The station connects only to a server that answers its ping.
    PingProbe probe;
    QVERIFY2(pingAnswers(probe, QStringLiteral("127.0.0.1")),
        "the system's ping gets no answer from 127.0.0.1 here");
    SimServer server;
    server.setSignKey(kKey);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QElapsedTimer clock;
    clock.start();
    QList<SeenFrame> frames;
    connect(&server, &SimServer::frameReceived, this, [&](quint8 opCode, const QByteArray &, bool good) {
        frames.append({opCode, good, clock.elapsed()});
    });
    const auto count = [&frames](quint8 opCode) {
        int n = 0;
        for (const SeenFrame &f : qAsConst(frames))
            n += f.opCode == opCode ? 1 : 0;
        return n;
    };

    QVERIFY(prepare(QStringLiteral("127.0.0.1"), server.serverPort()));
    // The program of the build itself: secretsStayOutOfTheLogs() reads its log folder afterwards.
    m_run->setProgramFolder(StationRun::binDir());
    QVERIFY(m_run->startStation());

    QTRY_VERIFY_WITH_TIMEOUT(count(0x00) == 1, 20000);
    QCOMPARE(frames.first().opCode, quint8(0x00));
    QTRY_VERIFY_WITH_TIMEOUT(count(0x05) >= 2, 15000);
    // Heartbeats two seconds apart, the first two seconds after the registration.
    QList<qint64> beats {frames.first().atMs};
    for (const SeenFrame &f : qAsConst(frames)) {
        if (f.opCode == 0x05)
            beats << f.atMs;
    }
    for (int i = 1; i < beats.size(); ++i)
        QVERIFY2(beats.at(i) - beats.at(i - 1) >= 1500,
            qPrintable(QString::number(beats.at(i) - beats.at(i - 1))));

    QVERIFY(logShows(QStringLiteral("软件启动时间:")));
    QVERIFY(logShows(QStringLiteral("connectSql ok")));

    QVERIFY(m_reader->write(QByteArray::fromHex("a00b01001f3c5a78")));
    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("card number: 7996")), 10000);
    QVERIFY(logShows(QStringLiteral("a00b01001f3c5a78")));

    // After the server drops it the station is back, registered, after its two-second retry.
    const int registrations = count(0x00);
    QSignalSpy connected(&server, &SimServer::clientConnected);
    server.disconnectAll();
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    QTRY_VERIFY_WITH_TIMEOUT(count(0x00) == registrations + 1, 8000);
    qInfo("registered again %lld ms after the drop", sinceDrop.elapsed());
    QCOMPARE(connected.count(), 1);
    for (const SeenFrame &f : qAsConst(frames))
        QVERIFY(f.signatureGood);
    QCOMPARE(m_run->station()->state(), QProcess::Running);
}

void TestStationProcess::unreachableServerIsNotContacted()
{
    SimServer server;
    server.setSignKey(kKey);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy connected(&server, &SimServer::clientConnected);
    // Not an address, so the reachability test fails without starting ping.
    QVERIFY(prepare(QStringLiteral("999.1.1.1"), server.serverPort()));
    // The copy of the program of its own, so that its log holds nothing of other stations running now.
    QVERIFY(m_run->startStation());

    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("QtPing(serIp): false")), 20000);
    // The start-up is past the point where it would have connected once the reader is served.
    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("win true")), 10000);
    QVERIFY(m_reader->write(QByteArray::fromHex("0000000000070000")));
    QTRY_VERIFY_WITH_TIMEOUT(logShows(QStringLiteral("card number: 7")), 10000);
    const QString log = m_run->logSinceStart();
    QVERIFY(log.contains(QStringLiteral("软件启动时间:")));
    QVERIFY(!log.contains(QLatin1String("openTCPSocket")));
    QVERIFY(!log.contains(QLatin1String("Socket set Host and Port")));
    QCOMPARE(connected.count(), 0);
    QCOMPARE(m_run->station()->state(), QProcess::Running);
    checkNoSecrets(m_run->logFolder());
}

void TestStationProcess::registersWithStationCode_data()
{
    QTest::addColumn<QStringList>("setting");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("logged");
    QTest::newRow("set with stationdb") << QStringList {QStringLiteral("GATE-03")} << "GATE-03"
                                        << "";
    QTest::newRow("not set") << QStringList() << "KV0001"
                             << "StationCode is not set";
    // Only a forced set stores what the rule refuses; the station must not send it.
    QTest::newRow("breaks the rule")
        << QStringList {QStringLiteral("GATE 03\t"), QStringLiteral("--force")} << "KV0001"
        << "StationCode \"GATE 03\\t\" is not 1 to 32 printable ASCII characters";
}

// The code stored with stationdb is the one the real station registers with, on every connection,
// and the one its start line names.
void TestStationProcess::registersWithStationCode()
{
    QFETCH(QStringList, setting);
    QFETCH(QString, code);
    QFETCH(QString, logged);
    SimServer server;
    server.setSignKey(kKey);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<QByteArray> registrations;
    connect(&server, &SimServer::frameReceived, this, [&](quint8 opCode, const QByteArray &body, bool good) {
        if (opCode == 0x00 && good)
            registrations << body;
    });
    QVERIFY(prepare(QStringLiteral("127.0.0.1"), server.serverPort()));
    if (!setting.isEmpty())
        QVERIFY(
            !m_run->stationdb(QStringList {QStringLiteral("set"), QStringLiteral("StationCode")} + setting)
                 .isNull());
    QVERIFY(m_run->startStation());

    const QByteArray body =
        QByteArrayLiteral("{\"stationCode\":\"") + code.toLatin1() + QByteArrayLiteral("\"}");
    QTRY_COMPARE_WITH_TIMEOUT(registrations.size(), 1, 20000);
    QCOMPARE(registrations.first(), body);
    server.disconnectAll();
    QTRY_COMPARE_WITH_TIMEOUT(registrations.size(), 2, 10000);
    QCOMPARE(registrations.last(), body);

    // The first line of the start, the one that names the program and its files.
    const QString startLine = m_run->logSinceStart().section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(startLine.contains(QLatin1String("vidstation/qmain.cpp")), qPrintable(startLine));
    QVERIFY2(startLine.contains(QLatin1String("KV_DATA: ")), qPrintable(startLine));
    QVERIFY2(startLine.contains(QStringLiteral(", StationCode: ") + code + QStringLiteral(" (")),
        qPrintable(startLine));
    // Said once: the code read with the database is the one announced.
    QCOMPARE(m_run->logSinceStart().count(QLatin1String("StationCode:")), 1);
    if (!logged.isEmpty())
        QVERIFY2(m_run->logSinceStart().contains(logged), qPrintable(m_run->logSinceStart().left(3000)));
    QCOMPARE(m_run->station()->state(), QProcess::Running);
}

// Runs after the others: whatever the station wrote, the key and the password are not in it.
void TestStationProcess::secretsStayOutOfTheLogs()
{
    checkNoSecrets(StationRun::binDir() + QStringLiteral("/log"));
    QVERIFY(QFile::exists(StationRun::logFileIn(StationRun::binDir() + QStringLiteral("/log"))));
}

void TestStationProcess::checkNoSecrets(const QString &folder)
{
    const QDir logDir(folder);
    const QStringList files = logDir.entryList({QStringLiteral("vidstation_*_log.txt")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        QFile file(logDir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(kKey), qPrintable(name));
        QVERIFY2(!content.contains(kPassword.toUtf8()), qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(TestStationProcess)
#include "tst_stationprocess.moc"
