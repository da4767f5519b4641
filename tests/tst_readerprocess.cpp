#include "stationrun.h"

#include <QTimer>
#include <QtTest>

#include <memory>

// The real station program with its card reader behind a fixed symbolic link, as a site's
// /dev/serial/by-id/... link is: the simulated reader goes away and comes back at that link.
// The server address is no address, so the station neither pings nor connects.
class TestReaderProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readerReplacedAtTheSameLink();
    void readerPluggedInAfterTheStart();

private:
    bool startStation();
    // Starts a simulated reader at the link, writing `card` every 0.3 s.
    bool startReader(int card) { return m_run->startReader(m_link, card); }
    void stopReader() { m_run->stopReader(); }
    QString log() const { return m_run->log(); }
    int logCount(const QString &text) const { return m_run->logCount(text); }

    std::unique_ptr<StationRun> m_run;
    QString m_link;
};

void TestReaderProcess::initTestCase()
{
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationdb")));
    QVERIFY(QFile::exists(StationRun::binDir() + QStringLiteral("/stationsim")));
}

void TestReaderProcess::init()
{
    m_run = std::make_unique<StationRun>();
    QVERIFY(m_run->isValid());
    m_link = m_run->filePath(QStringLiteral("reader"));
    QVERIFY(m_run->prepare(QStringLiteral("999.1.1.1"), 40008, "604817", m_link));
    QVERIFY(m_run->setPassword(QStringLiteral("Pit-7 gate")));
}

void TestReaderProcess::cleanup()
{
    m_run.reset();
}

bool TestReaderProcess::startStation()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return m_run->startStation(env);
}

void TestReaderProcess::readerReplacedAtTheSameLink()
{
    QVERIFY(startReader(7996));
    QVERIFY(startStation());
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("card number: 7996")) >= 1, 20000);
    QCOMPARE(logCount(QStringLiteral("win true")), 1);

    stopReader();
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("win false")) == 1, 10000);
    QCOMPARE(logCount(QStringLiteral("读卡器断开: ") + m_link), 1);

    QVERIFY(startReader(4242));
    // Green again within three seconds of the reader's return, and its cards are read.
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("win true")) == 2, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("card number: 4242")) >= 1, 10000);
    QCOMPARE(logCount(QStringLiteral("读卡器已重新连接: ") + m_link), 1);
    QCOMPARE(logCount(QStringLiteral("win false")), 1);
    QCOMPARE(m_run->station()->state(), QProcess::Running);
}

void TestReaderProcess::readerPluggedInAfterTheStart()
{
    QVERIFY(startStation());
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("win false")) == 1, 20000);
    QCOMPARE(logCount(QStringLiteral("打开RFID失败: ") + m_link + QStringLiteral(" 设备不存在(1)")), 1);
    const int mentions = logCount(m_link);

    // The reader is plugged in five seconds later; the station tries its port meanwhile.
    bool started = false;
    QTimer::singleShot(5000, this, [this, &started] { started = startReader(7996); });
    QTRY_VERIFY_WITH_TIMEOUT(started, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("card number: 7996")) >= 1, 10000);

    // The failed attempts of those seconds left no trace: one failure line, one red status.
    const QString text = log();
    QCOMPARE(text.count(QStringLiteral("打开RFID失败")), 1);
    QCOMPARE(text.count(QStringLiteral("win false")), 1);
    QCOMPARE(text.count(QStringLiteral("win true")), 1);
    QCOMPARE(text.count(QStringLiteral("读卡器已重新连接: ") + m_link), 1);
    QCOMPARE(text.count(m_link), mentions + 1);
    QCOMPARE(m_run->station()->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestReaderProcess)
#include "tst_readerprocess.moc"
