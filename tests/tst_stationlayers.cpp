/*
 * Data-driven Qt tests for the ping and port-list layers of the station. Each _data() method fills
 * a table, and its partner runs once per row with the values fetched by column name. The ping
 * tests go from the address check, through the arguments handed to a recording probe, to the rule
 * that decides whether a host answered, and end with one real ping of loopback. The port tests
 * check the order, size and uniqueness of the list, first from plain strings and then from links
 * in a temporary folder.
 */
#include "IPv4Address.h"
#include "PingProbe.h"
#include "ReaderPortList.h"
#include "pingtestutil.h"
#include "support/PingCapability.h"

#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestStationLayers : public QObject
{
    Q_OBJECT

private slots:
    void addressCheck_data();
    void addressCheck();
    void onlyAddressesReachPing_data();
    void onlyAddressesReachPing();
    void answerRule_data();
    void answerRule();
    void systemPingOfLoopback();
    void portList_data();
    void portList();
    void portListByIdFirst();
};

void TestStationLayers::addressCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("edges") << "255.0.255.0" << true;
    // A parser that splits on dots or strips white space could accept this row and the next, so
    // both guard the ends of the text.
    QTest::newRow("trailing dot") << "127.0.0.1." << false;
    QTest::newRow("trailing line feed") << "127.0.0.1\n" << false;
    QTest::newRow("three parts") << "10.0.1" << false;
    QTest::newRow("part over 255") << "999.1.1.1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("host name") << "localhost" << false;
    // This row and the next keep text that ping would read as an option from passing as an
    // address.
    QTest::newRow("option") << "-f" << false;
    QTest::newRow("address and option") << "127.0.0.1 -f" << false;
    QTest::newRow("ipv6") << "::1" << false;
    QTest::newRow("single number") << "2130706433" << false;
}

void TestStationLayers::addressCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IPv4Address::isComplete(text), valid);
}

void TestStationLayers::onlyAddressesReachPing_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("address") << "10.1.2.3" << QStringList {"-c", "1", "-W", "1", "10.1.2.3"};
    // An empty expected list means that no ping may be started at all.
    QTest::newRow("option as address") << "-c" << QStringList();
    QTest::newRow("incomplete") << "10.1.2." << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void TestStationLayers::onlyAddressesReachPing()
{
    QFETCH(QString, ip);
    QFETCH(QStringList, expected);
    RecordingProbe probe;
    // The probe would report success for whatever it is given, so a false result can only come
    // from the address being turned down before the start.
    probe.exitedOk = true;
    QCOMPARE(pingAnswers(probe, ip), !expected.isEmpty());
    if (expected.isEmpty()) {
        QVERIFY(probe.started.isEmpty());
    } else {
        QCOMPARE(probe.started.size(), 1);
        QCOMPARE(probe.started.first(), expected);
    }
}

void TestStationLayers::answerRule_data()
{
    QTest::addColumn<bool>("exitedOk");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("answered");
    // Both reply rows have a failed exit, so the output alone must decide, with the ttl mark in
    // lower case as well as upper case.
    QTest::newRow("linux reply") << false << QByteArray("64 bytes from 10.0.0.1: icmp_seq=1 ttl=64") << true;
    QTest::newRow("windows reply") << false << QByteArray("Reply from 10.0.0.1: bytes=32 TTL=128") << true;
    QTest::newRow("success exit") << true << QByteArray() << true;
    QTest::newRow("no reply") << false << QByteArray("1 packets transmitted, 0 received") << false;
    QTest::newRow("nothing") << false << QByteArray() << false;
}

void TestStationLayers::answerRule()
{
    QFETCH(bool, exitedOk);
    QFETCH(QByteArray, output);
    QFETCH(bool, answered);
    // The rule is checked twice: directly, then through pingAnswers() with a probe that plays back
    // the same exit and output.
    QCOMPARE(PingProbe::answered(exitedOk, output), answered);
    RecordingProbe probe;
    probe.exitedOk = exitedOk;
    probe.output = output;
    QCOMPARE(pingAnswers(probe, QStringLiteral("10.0.0.1")), answered);
}

void TestStationLayers::systemPingOfLoopback()
{
    // Some systems deny ping its socket. The test is then skipped with the reason, since a failure
    // would say nothing about PingProbe.
    const QString refused = pingRefusedHere();
    if (!refused.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the system refuses ping its socket here: ") + refused));
    PingProbe probe;
    QVERIFY(pingAnswers(probe, QStringLiteral("127.0.0.1")));
}

void TestStationLayers::portList_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<int>("size");
    // The fixed names ttyS0 to ttyS17 make 18. The current ttyS0 is one of them and adds nothing.
    QTest::newRow("nothing present") << QStringList() << "ttyS0" << QStringList {"ttyS0", "ttyS1"} << 18;
    QTest::newRow("usb first") << QStringList {"ttyUSB0"} << "ttyUSB0" << QStringList {"ttyUSB0", "ttyS0"}
                               << 19;
    // 18 fixed names plus ttyACM0 make 19: ttyS4 moves to the front and is left out of the fixed
    // run, so ttyS5 follows ttyS3.
    QTest::newRow("present fixed name once")
        << QStringList {"ttyS4", "ttyACM0"} << ""
        << QStringList {"ttyS4", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS5"} << 19;
    QTest::newRow("pty appended") << QStringList() << "/dev/pts/3" << QStringList {"ttyS0"} << 19;
}

// The stable names under /dev/serial/by-id come first, and a configured one that no longer is the
// current choice stays in the list while it exists: it can be chosen again on the page.
void TestStationLayers::portListByIdFirst()
{
#ifdef Q_OS_WIN
    QSKIP("no /dev/serial/by-id there");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile device(dir.filePath(QStringLiteral("ttyUSB0")));
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("by-id"))));
    const QString byId = dir.filePath(QStringLiteral("by-id/usb-FTDI_FT232R_A10K1Z3Q-if00-port0"));
    // A relative link target is resolved from the link's own folder, so this one leads from by-id
    // up to the ttyUSB0 file made above.
    QVERIFY(QFile::link(QStringLiteral("../ttyUSB0"), byId));
    const QStringList found = ReaderPortList::byIdPorts(dir.filePath(QStringLiteral("by-id")));
    QCOMPARE(found, QStringList {byId});

    // Configured as ttyS17 now; the by-id path was the setting before.
    const QStringList names =
        ReaderPortList::build({QStringLiteral("ttyUSB0")}, QStringLiteral("ttyS17"), found);
    QCOMPARE(names.first(), byId);
    QCOMPARE(names.at(1), QStringLiteral("ttyUSB0"));
    QVERIFY(names.contains(QStringLiteral("ttyS17")));
    // Configured as the by-id path: listed once, first.
    QCOMPARE(ReaderPortList::build({}, byId, found).count(byId), 1);
    // A link shows the device it points to; a plain name is shown as it is.
    QCOMPARE(
        ReaderPortList::shown(byId), byId + QStringLiteral(" → ") + QFileInfo(device).canonicalFilePath());
    QCOMPARE(ReaderPortList::shown(QStringLiteral("ttyS17")), QStringLiteral("ttyS17"));
    // A link can be made to a target that does not exist. It has no device to show, hence the
    // question mark.
    const QString dangling = dir.filePath(QStringLiteral("gone"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), dangling));
    QCOMPARE(ReaderPortList::shown(dangling), dangling + QStringLiteral(" → ?"));
}

void TestStationLayers::portList()
{
    QFETCH(QStringList, present);
    QFETCH(QString, current);
    QFETCH(QStringList, head);
    QFETCH(int, size);
    const QStringList names = ReaderPortList::build(present, current);
    QCOMPARE(names.mid(0, head.size()), head);
    QCOMPARE(names.size(), size);
    // removeDuplicates() edits the list and returns how many entries it dropped, so it works on a
    // copy and must return 0.
    QStringList unique = names;
    QCOMPARE(unique.removeDuplicates(), 0);
    // These two lines pin the upper end of the fixed names, whatever the row.
    QVERIFY(names.contains(QStringLiteral("ttyS17")));
    QVERIFY(!names.contains(QStringLiteral("ttyS18")));
    if (!current.isEmpty())
        QVERIFY(names.contains(current));
    if (current.startsWith(QLatin1String("/dev/")))
        QCOMPARE(names.last(), current);
}

QTEST_GUILESS_MAIN(TestStationLayers)
#include "tst_stationlayers.moc"
