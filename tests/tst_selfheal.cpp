#include "stationrun.h"
#include "support/PingCapability.h"
#include "xvfbdisplay.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

namespace {
const QByteArray kKey = "604817";

QString sqlite(const QString &file, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!process.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Every log file of the run, all levels, as one text.
QString allLogs(const QString &folder)
{
    QString text;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// What would give the key away in a log: the key, and each signature the simulator puts on its
// replies, as digits and as the hex of their bytes.
QStringList secrets()
{
    QStringList found {QString::fromLatin1(kKey)};
    for (const QByteArray &body :
        {QByteArray(R"({"pang":"1"})"), QByteArray(R"({"success":1})"), QByteArray(R"({"success":0})")}) {
        const QByteArray signature = QCryptographicHash::hash(body + kKey, QCryptographicHash::Md5).toHex();
        found << QString::fromLatin1(signature) << QString::fromLatin1(signature.toHex(' '))
              << QString::fromLatin1(signature.toHex());
    }
    return found;
}
} // namespace

// The real station program healing its server link by itself.
class TestSelfHeal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverComesUpAfterTheStation();
    void forgedReplies_data();
    void forgedReplies();
    void heartbeatFloodBounded();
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

void TestSelfHeal::forgedReplies_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("drained");
    QTest::newRow("every third reply spoilt")
        << QStringList {"--bad-reply-signature-every", "3"} << true << true;
    QTest::newRow("unsigned, checked") << QStringList {"--unsigned-replies"} << true << false;
    QTest::newRow("unsigned, ReplySignature off") << QStringList {"--unsigned-replies"} << false << true;
}

// The real program at its own figures against the simulator's spoilt replies: a spoilt reply never
// takes a binding away; the bindings go again on the next connection until a sound reply takes them.
// Unchecked, unsigned replies are believed. No log file holds the key or a signature.
void TestSelfHeal::forgedReplies()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(bool, checked);
    QFETCH(bool, drained);
    StationRun run;
    QVERIFY(run.isValid());
    const quint16 port = StationRun::unusedPort();
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, kKey));
    if (!checked)
        QVERIFY(
            !run.stationdb({QStringLiteral("set"), QStringLiteral("ReplySignature"), QStringLiteral("off")})
                 .isNull());
    const QString file = run.filePath(QStringLiteral("KV_DATA"));
    QCOMPARE(sqlite(file,
                 QStringLiteral(
                     "INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, State) VALUES "
                     "('P1', '1', '2026-01-01 00:00:00', 'pending'), ('P2', '2', '2026-01-01 00:00:00', "
                     "'pending'), ('P3', '3', '2026-01-01 00:00:00', 'pending'); SELECT changes()")),
        QStringLiteral("3"));
    QVERIFY(run.startServer(port, kKey, serverOptions));
    QVERIFY(run.startStation());
    const auto pending = [&] { return sqlite(file, QStringLiteral("SELECT count(*) FROM BindingOutbox")); };
    if (drained) {
        QTRY_VERIFY_WITH_TIMEOUT(pending() == QLatin1String("0"), 60000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(run.serverLines(QStringLiteral("connected")).size() >= 3, 30000);
        QCOMPARE(pending(), QStringLiteral("3"));
    }
    const QString text = allLogs(run.logFolder());
    QCOMPARE(text.contains(QStringLiteral("reply signature does not match")), checked);
    if (checked)
        QVERIFY(run.serverLines(QStringLiteral("connected")).size() >= 2);
    else
        QCOMPARE(run.serverLines(QStringLiteral("connected")).size(), 1);
    for (const QString &secret : secrets())
        QVERIFY2(!text.contains(secret), qPrintable(secret));
    QCOMPARE(run.station()->state(), QProcess::Running);
    run.stopStation();
}

// A server that floods the station with heartbeat replies: the day's log file stops at its limit, the
// station stays connected and keeps its heartbeat on time.
void TestSelfHeal::heartbeatFloodBounded()
{
    StationRun run;
    QVERIFY(run.isValid());
    const quint16 port = StationRun::unusedPort();
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, kKey));
    QVERIFY(run.startServer(port, kKey, {QStringLiteral("--heartbeat-flood")}));
    const qint64 limit = 60000;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIDSTATION_LOG_DAY_LIMIT"), QString::number(limit));
    QVERIFY(run.startStation(env));
    QTRY_VERIFY_WITH_TIMEOUT(run.serverLines(QStringLiteral("heartbeat-flood")).size() == 1, 20000);
    QElapsedTimer clock;
    clock.start();
    const int before = run.serverLines(QStringLiteral("frame heartbeat")).size();
    // A heartbeat every 2 s while the flood goes on: the station's loop keeps its time.
    QTRY_VERIFY_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame heartbeat")).size() >= before + 4, 15000);
    qInfo("4 heartbeats in %lld ms of flood", clock.elapsed());
    const QString debug = StationRun::logFileIn(run.logFolder());
    const qint64 size = QFileInfo(debug).size();
    QVERIFY2(size <= limit, qPrintable(QString::number(size)));
    QVERIFY(run.serverLines(QStringLiteral("disconnected")).isEmpty());
    QCOMPARE(run.station()->state(), QProcess::Running);
    run.stopStation();
    // The end of the run tells what was kept out.
    QFile file(debug);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("log limit reached, further lines of this day dropped: ")
            || text.contains(" … repeated "),
        text.right(500).constData());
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
