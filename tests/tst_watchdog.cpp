/*
 * Tests SystemdNotifier in two ways: inside the test process, with environment variables set row
 * by row, and in a real station process started by StationRun. Both times NOTIFY_SOCKET leads the
 * sender to a FakeNotifySocket, which stamps and stores what arrives. Its reading is driven by the
 * test's event loop, so expected messages are awaited with the QTRY macros, and timing is judged
 * from the stored stamps. The variables are set before the notifier or the station is created.
 */
#include "SystemdNotifier.h"
#include "stationrun.h"

#include <QSocketNotifier>
#include <QtTest>

#include <algorithm>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of the notify protocol: a datagram socket at a path of its own; every
// message is kept with the time it came.
class FakeNotifySocket
{
public:
    struct Message
    {
        // Milliseconds since the socket was bound, taken when the message is read, so a busy event
        // loop makes the stamp later than the sending.
        qint64 at;
        QByteArray text;
    };

    explicit FakeNotifySocket(const QString &path)
        : m_path(path)
    {
        // Non-blocking, because read() calls recv until it fails and would otherwise hang on an
        // empty queue. Close-on-exec keeps the descriptor out of programs started by the test.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // The path must leave room for a terminating zero, which the zeroed address supplies: with
        // a sun_path of 108 bytes, 107 fit and 108 are refused.
        if (m_fd < 0 || size_t(native.size()) >= sizeof(address.sun_path))
            return;
        std::copy(native.begin(), native.end(), address.sun_path);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            return;
        m_clock.start();
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { read(); });
    }
    ~FakeNotifySocket()
    {
        // The notifier goes first, so that it never watches a closed descriptor.
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The notifier's lambda holds this object's address and the destructor closes the descriptor,
    // so a copy would break both.
    FakeNotifySocket(const FakeNotifySocket &) = delete;
    FakeNotifySocket &operator=(const FakeNotifySocket &) = delete;

    // The notifier is made only after bind succeeded, so it doubles as the success flag.
    bool isBound() const { return m_notifier != nullptr; }
    QString path() const { return m_path; }
    const QVector<Message> &messages() const { return m_messages; }
    QVector<qint64> times(const QByteArray &text) const
    {
        QVector<qint64> found;
        for (const Message &m : m_messages) {
            if (m.text == text)
                found << m.at;
        }
        return found;
    }

private:
    void read()
    {
        char buffer[4096];
        ssize_t n;
        // Each recv takes one whole datagram, and the loop ends with -1 once the queue is empty.
        // Trimming lets "READY=1\n" match "READY=1".
        while ((n = ::recv(m_fd, buffer, sizeof(buffer), 0)) >= 0)
            m_messages.append({m_clock.elapsed(), QByteArray(buffer, int(n)).trimmed()});
    }

    QString m_path;
    int m_fd = -1;
    QElapsedTimer m_clock;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QVector<Message> m_messages;
};

} // namespace

// The station's readiness and watchdog notifications, against a socket of the test's own in place
// of the service manager's.
class TestWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void interval_data();
    void interval();
    void stationReadyThenPings();
};

void TestWatchdog::initTestCase()
{
    // A skip here skips every test function of the class.
    if (!SystemdNotifier::supported())
        QSKIP("built without libsystemd");
}

void TestWatchdog::cleanup()
{
    // Runs after each row too: without it "no watchdog" would inherit the 30000000 of the row
    // before.
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
}

void TestWatchdog::interval_data()
{
    QTest::addColumn<bool>("socket");
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("not started by the service manager") << false << QByteArray("30000000") << false << 0;
    QTest::newRow("no watchdog") << true << QByteArray() << true << 0;
    // 30000000 µs are 30000 ms, and the ping is due at half of that, 15000 ms.
    QTest::newRow("WatchdogSec=30") << true << QByteArray("30000000") << true << 15000;
    // An unreadable period only turns the pings off; the notifier stays active.
    QTest::newRow("nonsense") << true << QByteArray("soon") << true << 0;
}

void TestWatchdog::interval()
{
    QFETCH(bool, socket);
    QFETCH(QByteArray, usec);
    QFETCH(bool, active);
    QFETCH(int, intervalMs);
    QTemporaryDir dir;
    FakeNotifySocket fake(dir.filePath(QStringLiteral("notify")));
    QVERIFY(fake.isBound());
    if (socket)
        qputenv("NOTIFY_SOCKET", QFile::encodeName(fake.path()));
    if (!usec.isEmpty())
        qputenv("WATCHDOG_USEC", usec);
    SystemdNotifier notifier;
    QCOMPARE(notifier.isActive(), active);
    QCOMPARE(notifier.watchdogIntervalMs(), intervalMs);
    // A plain QObject is enough, since the test sends the Show event itself, and no widget could
    // be made without a GUI application.
    QObject window;
    notifier.readyWhenShown({&window});
    QVERIFY(!notifier.isReady());
    QEvent show(QEvent::Show);
    QCoreApplication::sendEvent(&window, &show);
    QCOMPARE(notifier.isReady(), active);
    if (active)
        QTRY_COMPARE(fake.times("READY=1").size(), 1);
    else
        QVERIFY(fake.messages().isEmpty());
}

// The real station: READY=1 when its login dialog shows, then WATCHDOG=1 at half the watchdog's
// period; while its GUI thread is held (the test hook), no ping comes, and they come again after.
void TestWatchdog::stationReadyThenPings()
{
    StationRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), StationRun::unusedPort(), "604817"));
    FakeNotifySocket fake(run.filePath(QStringLiteral("notify")));
    QVERIFY(fake.isBound());
    const int periodMs = 200;
    const int heldMs = 1500;
    const int pingsBefore = 5;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), fake.path());
    // 2 * 200 * 1000 = 400000 µs, half of which is the 200 ms expected between pings.
    env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(2 * periodMs * 1000));
    env.insert(QStringLiteral("VIDSTATION_TEST_WATCHDOG_STALL"),
        QStringLiteral("%1:%2").arg(pingsBefore).arg(heldMs));
    QVERIFY(run.startStation(env));

    // Five pings before the hold and two after it, which shows that they go on.
    QTRY_VERIFY_WITH_TIMEOUT(fake.times("WATCHDOG=1").size() >= pingsBefore + 2, 30000);
    QVERIFY(!fake.messages().isEmpty());
    QCOMPARE(fake.messages().first().text, QByteArray("READY=1"));
    QCOMPARE(fake.times("READY=1").size(), 1);
    QVERIFY(run.log().contains(QStringLiteral("watchdog ping every %1 ms").arg(periodMs)));

    const QVector<qint64> pings = fake.times("WATCHDOG=1");
    QVector<qint64> gaps;
    for (int i = 1; i < pingsBefore; ++i)
        gaps << pings.at(i) - pings.at(i - 1);
    // Five pings give four gaps, and index 2 is the upper middle one. Gaps of 200, 200, 210 and
    // 900 yield 210, so one late ping does not fail the test.
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps.at(gaps.size() / 2);
    // Timers come late under load, never early.
    QVERIFY2(median >= periodMs * 3 / 4 && median <= periodMs * 3, qPrintable(QString::number(median)));
    // The GUI thread was held right after the ping that set it off: nothing meanwhile.
    const qint64 silent = pings.at(pingsBefore) - pings.at(pingsBefore - 1);
    // The 50 ms allow for the stamp of the fifth ping being late, which shortens the measured
    // silence.
    QVERIFY2(silent >= heldMs - 50, qPrintable(QString::number(silent)));

    run.stopStation();
    QTRY_VERIFY_WITH_TIMEOUT(fake.messages().last().text == QByteArray("STOPPING=1"), 10000);
}

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
