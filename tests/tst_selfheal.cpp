#include "stationrun.h"
#include "support/PingCapability.h"
#include "xvfbdisplay.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
const QByteArray kKey = "604817";
}

// The real station program healing its server link by itself.
class TestSelfHeal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverComesUpAfterTheStation();
    void glIntegrationOffUnlessSet_data();
    void glIntegrationOffUnlessSet();
};

void TestSelfHeal::initTestCase()
{
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationsim")));
}

// Nothing listens when the station starts (its ping of 127.0.0.1 is answered): it keeps trying, and
// registers within one retry once the server is there, heartbeats following.
void TestSelfHeal::serverComesUpAfterTheStation()
{
    StationRun run;
    QVERIFY(run.isValid());
    const quint16 port = StationRun::unusedPort();
    QVERIFY(port != 0);
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, kKey));
    QVERIFY(run.startStation());
    QTRY_VERIFY_WITH_TIMEOUT(run.logCount(QStringLiteral("QtPing(serIp):")) == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(run.logCount(QStringLiteral("connection failed")) == 1, 10000);
    // Attempts go on (one every 2 s) without a log line each.
    QTRY_VERIFY_WITH_TIMEOUT(run.logCount(QStringLiteral("Connecting -> BackingOff")) >= 1, 10000);

    QVERIFY(run.startServer(port, kKey));
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame register")).size() == 1, 3000);
    qInfo("registered %lld ms after the server came up", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame heartbeat")).size() >= 2, 10000);
    const QStringList frames = run.serverLines(QStringLiteral("frame"));
    QCOMPARE(frames.first(), QStringLiteral("frame register {\"stationCode\":\"KV0001\"} sig=good"));
    QTRY_VERIFY_WITH_TIMEOUT(run.logCount(QStringLiteral("connected again after")) == 1, 5000);
    QCOMPARE(run.logCount(QStringLiteral("connection failed")), 1);
    QCOMPARE(run.logCount(QStringLiteral("QtPing(serIp): true")), 1);
    QCOMPARE(run.station()->state(), QProcess::Running);
}

void TestSelfHeal::glIntegrationOffUnlessSet_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("mesa");
    QTest::newRow("not set") << QString() << false;
    // The user's choice stands, and shows that the check below sees Mesa when it is loaded.
    QTest::newRow("set by the user") << "xcb_glx" << true;
}

// Under a real X display the program switches Qt's GL integration off for itself, before the
// application object, unless the user chose one.
void TestSelfHeal::glIntegrationOffUnlessSet()
{
    QFETCH(QString, given);
    QFETCH(bool, mesa);
    if (!XvfbDisplay::available())
        QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
    XvfbDisplay xvfb;
    QVERIFY(xvfb.start(QStringLiteral("1024x768")));

    StationRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), StationRun::unusedPort(), kKey));
    QProcessEnvironment env = xvfb.environment();
    env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    if (!given.isNull())
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), given);
    QVERIFY(run.startStation(env));
    // The login dialog is up once the start record and the first ticks are written.
    QTRY_VERIFY_WITH_TIMEOUT(run.logCount(QStringLiteral("QtPing(serIp):")) == 1, 20000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(run.station()->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QCOMPARE(mapped.contains("libGLX_mesa") || mapped.contains("libLLVM"), mesa);
    run.stopStation();
}

QTEST_GUILESS_MAIN(TestSelfHeal)
#include "tst_selfheal.moc"
