#include "Bridge.h"
#include "ComChange.h"
#include "LogCapture.h"
#include "PortSource.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "globalsettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
    void bindingNotWritten();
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

    Bridge bridge;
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

    Bridge bridge;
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

    Bridge bridge;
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

void TestBridge::bindingOutcome()
{
    QFETCH(bool, refuse);
    SimServer server;
    server.setSignKey("604817");
    server.setRefuseBindings(refuse);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy frames(&server, &SimServer::frameReceived);

    Bridge bridge;
    QSignalSpy outcome(&bridge, &Bridge::SendBindingStatusToWindow);
    QSignalSpy notWritten(&bridge, &Bridge::SendBindingNotWrittenToWindow);
    emit bridge.SendToTCPSocketHelper_Connect(QStringLiteral("127.0.0.1"), long(server.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 10000);
    QCOMPARE(frames.first().at(0).value<quint8>(), quint8(0x00));

    PacketBinding binding;
    binding.plateNum = QStringLiteral("京A12").toUtf8();
    binding.vehicleId = "7996";
    bridge.SendToTCPSocketHelper(binding);
    QVERIFY(outcome.wait(10000));
    QCOMPARE(outcome.count(), 1);
    QCOMPARE(outcome.first().first().toBool(), !refuse);
    QCOMPARE(notWritten.count(), 0);

    const auto last = frames.last();
    QCOMPARE(last.at(0).value<quint8>(), quint8(0x06));
    QCOMPARE(last.at(1).toByteArray(), QStringLiteral("{\"plateNum\":\"京A12\",\"vehicleId\":\"7996\"}").toUtf8());
    QVERIFY(last.at(2).toBool());
}

void TestBridge::bindingNotWritten()
{
    Bridge bridge;
    QSignalSpy outcome(&bridge, &Bridge::SendBindingStatusToWindow);
    QSignalSpy notWritten(&bridge, &Bridge::SendBindingNotWrittenToWindow);
    PacketBinding binding;
    binding.plateNum = "A12345";
    binding.vehicleId = "1";
    bridge.SendToTCPSocketHelper(binding);
    QCOMPARE(notWritten.count(), 1);
    QCOMPARE(outcome.count(), 0);
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
