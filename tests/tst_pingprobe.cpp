/*
 * Checks how the outcome of a ping becomes a yes or no, first as a plain rule over exit status and
 * output, then through a probe that is started. The answer comes by the finished signal from the
 * event loop, so each of those tests puts a spy on it before start() and then waits. A recording
 * probe is given its exit status and output and shows which arguments were used; the last two
 * tests run a real process, the system's ping or a script put in its place.
 */
#include "PingProbe.h"
#include "pingtestutil.h"
#include "support/PingCapability.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestPingProbe : public QObject
{
    Q_OBJECT

private slots:
    void answerRuleBySystem_data();
    void answerRuleBySystem();
    void startAnswersLater_data();
    void startAnswersLater();
    void systemPingWithoutWaiting();
    void connectWhereThePingIsRefused_data();
    void connectWhereThePingIsRefused();
};

void TestPingProbe::answerRuleBySystem_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("exitedOk");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("answered");
    QTest::newRow("windows reply") << true << true
                                   << QByteArray("Reply from 10.0.0.1: bytes=32 time<1ms TTL=128\r\n")
                                   << true;
    // Windows' ping exits 0 here although nothing answered.
    QTest::newRow("windows unreachable")
        << true << true << QByteArray("Reply from 10.0.0.5: Destination host unreachable.\r\n") << false;
    QTest::newRow("windows timeout") << true << false << QByteArray("Request timed out.\r\n") << false;
    // The mark is matched by case: even with a good exit status, ttl=64 does not count under the
    // Windows rule.
    QTest::newRow("windows lower-case ttl") << true << true << QByteArray("ttl=64") << false;
    QTest::newRow("linux reply") << false << true << QByteArray("64 bytes from 10.0.0.1: icmp_seq=1 ttl=64")
                                 << true;
    // Off Windows the exit status decides alone, so success without any output is an answer.
    QTest::newRow("linux success exit") << false << true << QByteArray() << true;
    QTest::newRow("linux no reply") << false << false << QByteArray("1 packets transmitted, 0 received")
                                    << false;
}

void TestPingProbe::answerRuleBySystem()
{
    QFETCH(bool, windows);
    QFETCH(bool, exitedOk);
    QFETCH(QByteArray, output);
    QFETCH(bool, answered);
    // The system is an argument, so both rules are tested on whichever platform runs this.
    QCOMPARE(PingProbe::answered(
                 exitedOk, output, windows ? PingProbe::System::Windows : PingProbe::System::Other),
        answered);
}

void TestPingProbe::startAnswersLater_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("exitedOk");
    // Empty where no ping may be started; the answer must then be false even though exitedOk is
    // true.
    QTest::addColumn<QString>("pinged");
    QTest::newRow("answers") << "10.1.2.3" << true << "10.1.2.3";
    QTest::newRow("silent") << "10.1.2.3" << false << "10.1.2.3";
    // Decimal, as typed: the system would ping 8.0.0.1.
    QTest::newRow("leading zeros") << "010.000.000.001" << true << "10.0.0.1";
    // ping would read -c as an option, so it must not reach the command line.
    QTest::newRow("option as address") << "-c" << true << "";
    QTest::newRow("incomplete") << "10.1.2." << true << "";
    QTest::newRow("empty") << "" << true << "";
}

void TestPingProbe::startAnswersLater()
{
    QFETCH(QString, ip);
    QFETCH(bool, exitedOk);
    QFETCH(QString, pinged);
    RecordingProbe probe;
    probe.exitedOk = exitedOk;
    // What a ping that got its answer prints: Windows' exit status alone does not tell.
    if (exitedOk)
        probe.output = "Reply from " + pinged.toLatin1() + ": bytes=32 time<1ms TTL=128\r\n";
    QSignalSpy finished(&probe, &PingProbe::finished);
    probe.start(ip);
    // Never from inside start(), whatever the probe does.
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), exitedOk && !pinged.isEmpty());
    if (pinged.isEmpty()) {
        QVERIFY(probe.started.isEmpty());
    } else {
        QCOMPARE(probe.started.size(), 1);
        QCOMPARE(probe.started.first(), PingProbe::arguments(pinged));
    }
}

void TestPingProbe::systemPingWithoutWaiting()
{
    const QString refused = pingRefusedHere();
    if (!refused.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the system refuses ping its socket here: ") + refused));
    PingProbe probe;
    QSignalSpy finished(&probe, &PingProbe::finished);
    probe.start(QStringLiteral("127.0.0.1"));
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
}

void TestPingProbe::connectWhereThePingIsRefused_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("server listens") << true;
    QTest::newRow("nothing listens") << false;
}

// A ping that the system refuses its socket (as under NoNewPrivileges without a ping group): the
// server's TCP port answers instead, and the log says so.
void TestPingProbe::connectWhereThePingIsRefused()
{
    QFETCH(bool, listening);
#ifdef Q_OS_WIN
    QSKIP("the stand-in ping is a shell script");
#endif
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QFile fake(bin.filePath(QStringLiteral("ping")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The text on stderr comes back inside the log line expected below, so the two must change
    // together.
    fake.write("#!/bin/sh\necho 'ping: socket: Operation not permitted' >&2\nexit 2\n");
    // Closing writes the script out; Linux also refuses to execute a file that is still open for
    // writing.
    fake.close();
    QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // A failing QVERIFY returns from the function, so a guard puts PATH back on that way out too.
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // Port 0 let the system pick a free one. It must be read before close(), after which
    // serverPort() gives 0.
    const quint16 port = server.serverPort();
    if (!listening)
        server.close();
    PingProbe probe;
    QSignalSpy finished(&probe, &PingProbe::finished);
    // Must come before start(). The test also fails if this exact message is not logged, so it
    // proves the fallback was taken.
    QTest::ignoreMessage(QtDebugMsg,
        qPrintable(QStringLiteral("reachability: ping is not allowed here (ping: socket: Operation not "
                                  "permitted), TCP connect to 127.0.0.1:%1")
                       .arg(port)));
    probe.start(QStringLiteral("127.0.0.1"), port);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), listening);
}

QTEST_GUILESS_MAIN(TestPingProbe)
#include "tst_pingprobe.moc"
