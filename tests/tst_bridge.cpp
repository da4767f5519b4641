#include "Bridge.h"
#include "ComChange.h"
#include "LogCapture.h"
#include "OutboxSender.h"
#include "PortSource.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "StationSetup.h"
#include "TCPSocketHelper.h"
#include "dbtestutil.h"
#include "globalsettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

using station::StationCore;
using vidstation::Bridge;

namespace {

// The window's names around a station core built as the process entry builds it.
struct Coordinator
{
    explicit Coordinator(SqliteAssistant *database = nullptr, const LinkTimings &timings = LinkTimings())
        : core(vidstation::buildStationCore(database, timings))
        , bridge(core.get())
    { }

    std::unique_ptr<StationCore> core;
    Bridge bridge;
};

// Reports the port changes the test asks for.
class ArrivalSource : public PortSource
{
public:
    void report(const QString &name, bool flag) { Q_EMIT portChanged(name, flag); }
};

} // namespace

class TestBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void decoding_data();
    void decoding();
    void readerStatus_data();
    void readerStatus();
    void readerBackOnPortArrival_data();
    void readerBackOnPortArrival();
    void bindingOutcome_data();
    void bindingOutcome();
    void timingsHandedOn();
    void readerReopened_data();
    void readerReopened();
    void stationCodeRegistered_data();
    void stationCodeRegistered();
    void serverChangedConnectsThere();
};

void TestBridge::initTestCase()
{
    // The coordinator's logging shows when a chunk was handled.
    LogCapture::install();
    SignKey::set("604817");
}

void TestBridge::init()
{
    LogCapture::clear();
}

void TestBridge::decoding_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("card");
    QTest::newRow("zero") << QByteArray(8, '\0') << "0";
    QTest::newRow("highest") << QByteArray::fromHex("00000000ffff0000") << "65535";
    QTest::newRow("example") << QByteArray::fromHex("a00b01001f3c5a78") << "7996";
    QTest::newRow("high byte first") << QByteArray::fromHex("0000000001000000") << "256";
    QTest::newRow("seven bytes") << QByteArray::fromHex("a00b01001f3c5a") << "";
    QTest::newRow("nine bytes") << QByteArray::fromHex("a00b01001f3c5a7801") << "";
    QTest::newRow("two frames") << QByteArray::fromHex("a00b01001f3c5a78a00b01001f3c5a78") << "";
}

// End to end from the serial line: the reader joins a burst into one chunk, the coordinator decodes it.
void TestBridge::decoding()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QString, card);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    DataBase_ComName = pty.slavePath();
    DataBase_ComBund = QStringLiteral("57600");

    Coordinator station;
    Bridge &bridge = station.bridge;
    QSignalSpy status(&bridge, &Bridge::SendReadEPCControlStyatusToWindow);
    QSignalSpy cards(&bridge, &Bridge::SendToWindow);
    emit bridge.SendToReadEPCControl_Connect();
    QVERIFY(status.wait(5000));
    QCOMPARE(status.first().first().toBool(), true);

    QVERIFY(pty.write(chunk));
    if (card.isEmpty()) {
        // The chunk's hex line is written while the coordinator handles it, before any emission.
        const QString hex = QString::fromLatin1(chunk.toHex());
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::lines().contains(hex), 5000);
        QCOMPARE(cards.count(), 0);
        // The line is still read afterwards: a good frame behind it is decoded on its own.
        QVERIFY(pty.write(QByteArray::fromHex("a00b01001f3c5a78")));
        QVERIFY(cards.wait(5000));
        QCOMPARE(cards.count(), 1);
        QCOMPARE(cards.first().first().toString(), QStringLiteral("7996"));
    } else {
        QVERIFY(cards.wait(5000));
        QCOMPARE(cards.count(), 1);
        QCOMPARE(cards.first().first().toString(), card);
        QVERIFY(LogCapture::lines().contains(QStringLiteral("card number: ") + card));
    }
}

void TestBridge::readerStatus_data()
{
    QTest::addColumn<bool>("usePty");
    QTest::addColumn<QString>("baud");
    QTest::newRow("empty port name") << false << "57600";
    QTest::newRow("pseudo-terminal") << true << "57600";
    QTest::newRow("baud rate not a number") << true << "fast";
}

void TestBridge::readerStatus()
{
    QFETCH(bool, usePty);
    QFETCH(QString, baud);
    PtyPair pty;
    DataBase_ComName = usePty ? pty.slavePath() : QString();
    DataBase_ComBund = baud;

    Coordinator station;
    Bridge &bridge = station.bridge;
    QSignalSpy status(&bridge, &Bridge::SendReadEPCControlStyatusToWindow);
    emit bridge.SendToReadEPCControl_Connect();
    QVERIFY(status.wait(5000));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), usePty);
    QVERIFY(LogCapture::lines().contains(QStringLiteral("串口启动")));
}

void TestBridge::readerBackOnPortArrival_data()
{
    QTest::addColumn<bool>("arrived");
    QTest::newRow("port arrived") << true;
    QTest::newRow("port removed") << false;
}

// A serial port that appears makes the reader link try its port at once, well before its next
// regular attempt; a port that goes away does not.
void TestBridge::readerBackOnPortArrival()
{
    QFETCH(bool, arrived);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DataBase_ComName = dir.filePath(QStringLiteral("reader"));
    DataBase_ComBund = QStringLiteral("57600");
    auto *source = new ArrivalSource;
    ComChange::getInstance()->setPortSource(source);

    Coordinator station;
    Bridge &bridge = station.bridge;
    QSignalSpy status(&bridge, &Bridge::SendReadEPCControlStyatusToWindow);
    emit bridge.SendToReadEPCControl_Connect();
    QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), false);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    QVERIFY(QFile::link(pty.slavePath(), DataBase_ComName));
    source->report(QStringLiteral("ttyUSB0"), arrived);
    // The regular attempt comes 2000 ms after the failure.
    const bool early = status.wait(1500);
    QCOMPARE(early, arrived);
    if (!arrived)
        QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), true);
    ComChange::getInstance()->setPortSource(nullptr);
}

void TestBridge::bindingOutcome_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("accepted") << false;
    QTest::newRow("refused") << true;
}

// A binding of the outbox goes through the core's own sender; the outcome reaches the window under
// its name, a refusal with the binding's plate and card.
void TestBridge::bindingOutcome()
{
    QFETCH(bool, refuse);
    TestFolder folder;
    const QString file = folder.filePath(QStringLiteral("KV_DATA"));
    {
        RawConnection raw(file, QStringLiteral("fill"));
        QVERIFY(raw.makeSchema());
        QVERIFY(fillBindingOutbox(raw, 1));
    }
    Notices notices;
    auto db = openAssistant(file, &notices, QStringLiteral("bridge"));
    QCOMPARE(db->connectSql(), 0L);

    SimServer server;
    server.setSignKey("604817");
    server.setRefuseBindings(refuse);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy frames(&server, &SimServer::frameReceived);

    LinkTimings timings;
    timings.heartbeatMs = 100;
    Coordinator station(db.get(), timings);
    Bridge &bridge = station.bridge;
    StationCore *core = station.core.get();
    QSignalSpy outcome(&bridge, &Bridge::SendBindingStatusToWindow);
    QSignalSpy refused(core, &StationCore::bindingRefused);
    QSignalSpy status(core, &StationCore::outboxChanged);
    // Read by the database worker: the figures follow from the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(core->outboxStats().pending, 1, 5000);
    emit bridge.SendToTCPSocketHelper_Connect(QStringLiteral("127.0.0.1"), long(server.serverPort()));
    QVERIFY(outcome.wait(10000));
    QCOMPARE(outcome.count(), 1);
    QCOMPARE(outcome.first().first().toBool(), !refuse);
    QCOMPARE(frames.first().at(0).value<quint8>(), quint8(0x00));
    QList<QByteArray> bindings;
    for (const auto &frame : qAsConst(frames)) {
        if (frame.at(0).value<quint8>() == 0x06)
            bindings << frame.at(1).toByteArray();
    }
    QCOMPARE(bindings, QList<QByteArray> {QByteArrayLiteral("{\"plateNum\":\"P1\",\"vehicleId\":\"1\"}")});

    QTRY_COMPARE_WITH_TIMEOUT(core->outboxStatsNow().pending, 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(core->outboxStats().refused, refuse ? 1 : 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 5000);
    QCOMPARE(refused.count(), refuse ? 1 : 0);
    if (refuse)
        QCOMPARE(refused.first(), (QList<QVariant> {QStringLiteral("P1"), QStringLiteral("1")}));
}

// The core hands its timings to the link and the sender; without a database there is no sender.
void TestBridge::timingsHandedOn()
{
    TestFolder folder;
    const QString file = folder.filePath(QStringLiteral("KV_DATA"));
    {
        RawConnection raw(file, QStringLiteral("schema"));
        QVERIFY(raw.makeSchema());
    }
    Notices notices;
    auto db = openAssistant(file, &notices, QStringLiteral("timings"));
    QCOMPARE(db->connectSql(), 0L);
    LinkTimings timings;
    timings.heartbeatMs = 123;
    timings.silenceLimitMs = 4567;
    timings.reconnectMs = 89;
    Coordinator station(db.get(), timings);
    QCOMPARE(station.core->serverLink()->timings().heartbeatMs, 123);
    QCOMPARE(station.core->serverLink()->timings().silenceLimitMs, 4567);
    QCOMPARE(station.core->serverLink()->timings().reconnectMs, 89);
    QVERIFY(station.core->outboxSender());

    Coordinator plain;
    QCOMPARE(plain.core->serverLink()->timings().heartbeatMs, LinkTimings::DefaultHeartbeatMs);
    QVERIFY(!plain.core->outboxSender());
    QCOMPARE(plain.core->outboxStatsNow().pending, 0);
}

void TestBridge::readerReopened_data()
{
    QTest::addColumn<bool>("firstOpens");
    QTest::newRow("from an open port") << true;
    QTest::newRow("from a port that was away") << false;
}

// Another port while running: the old one is closed, the new one read, and the GUI thread never
// waits for the reader's thread on the way.
void TestBridge::readerReopened()
{
    QFETCH(bool, firstOpens);
    PtyPair first;
    PtyPair second;
    QVERIFY(first.isOpen() && second.isOpen());
    DataBase_ComName = firstOpens ? first.slavePath() : QStringLiteral("/dev/no-such-reader");
    DataBase_ComBund = QStringLiteral("57600");

    Coordinator station;
    Bridge &bridge = station.bridge;
    QSignalSpy status(&bridge, &Bridge::SendReadEPCControlStyatusToWindow);
    QSignalSpy cards(&bridge, &Bridge::SendToWindow);
    emit bridge.SendToReadEPCControl_Connect();
    QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), firstOpens);
    QCOMPARE(first.slaveDescriptorsOpen(), firstOpens ? 2 : 1);

    station.core->openReader(second.slavePath(), 9600);
    QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), true);
    QCOMPARE(first.slaveDescriptorsOpen(), 1);
    QCOMPARE(second.slaveDescriptorsOpen(), 2);
    QVERIFY(second.write(QByteArray::fromHex("a00b01001f3c5a78")));
    QVERIFY(cards.wait(5000));
    QCOMPARE(cards.first().first().toString(), QStringLiteral("7996"));

    // And back to a port that is not there: the outcome as at start, and the retries go on there.
    station.core->openReader(QStringLiteral("/dev/no-such-reader"), 9600);
    QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), false);
    QCOMPARE(second.slaveDescriptorsOpen(), 1);
}

void TestBridge::stationCodeRegistered_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("default") << "KV0001" << QByteArray(R"({"stationCode":"KV0001"})");
    QTest::newRow("a gate of its own") << "GATE-03" << QByteArray(R"({"stationCode":"GATE-03"})");
    QTest::newRow("32 characters") << QString(32,
        QLatin1Char('Z')) << QByteArray(R"({"stationCode":")") + QByteArray(32, 'Z') + QByteArray(R"("})");
}

// The core built from the loaded settings hands the station's code to the link, which registers with it on every connection.
void TestBridge::stationCodeRegistered()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, body);
    DataBase_StationCode = code;
    SimServer server;
    server.setSignKey("604817");
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    LinkTimings timings;
    timings.reconnectMs = 100;
    Coordinator station(nullptr, timings);
    Bridge &bridge = station.bridge;
    DataBase_StationCode = QStringLiteral("KV0001");
    QCOMPARE(station.core->serverLink()->stationCode(), code.toLatin1());
    emit bridge.SendToTCPSocketHelper_Connect(QStringLiteral("127.0.0.1"), long(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
    QCOMPARE(frames.first().at(0).value<quint8>(), quint8(0x00));
    QCOMPARE(frames.first().at(1).toByteArray(), body);
    QVERIFY(frames.first().at(2).toBool());
    server.disconnectAll();
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 2, 5000);
    QCOMPARE(frames.last().at(1).toByteArray(), body);

    // The binding tool keeps the code it always sent.
    QCOMPARE(TCPSocketHelper(TCPSocketHelper::Role::Tool).stationCode(), QByteArray("KV0001"));
}

// A new server: the connection to the old one ends and the link registers with the new one.
void TestBridge::serverChangedConnectsThere()
{
    SimServer first;
    SimServer second;
    first.setSignKey("604817");
    second.setSignKey("604817");
    QVERIFY(first.listen(QHostAddress::LocalHost, 0));
    QVERIFY(second.listen(QHostAddress::LocalHost, 0));
    QSignalSpy firstFrames(&first, &SimServer::frameReceived);
    QSignalSpy firstGone(&first, &SimServer::clientDisconnected);
    QSignalSpy secondFrames(&second, &SimServer::frameReceived);
    Coordinator station;
    Bridge &bridge = station.bridge;
    emit bridge.SendToTCPSocketHelper_Connect(QStringLiteral("127.0.0.1"), long(first.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(firstFrames.count(), 1, 5000);
    station.core->connectServer(QStringLiteral("127.0.0.1"), long(second.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(firstGone.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(secondFrames.count(), 1, 5000);
    QCOMPARE(secondFrames.first().at(0).value<quint8>(), quint8(0x00));
    QCOMPARE(station.core->serverLink()->serverPort(), second.serverPort());
    QCOMPARE(station.core->serverLink()->phase(), TCPSocketHelper::Phase::Connected);
    QCOMPARE(first.connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
