#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("STATION_BIN_DIR"));
}

} // namespace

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
    bool stationdb(const QStringList &args, const QByteArray &input = QByteArray());
    bool startStation();
    // Starts a simulated reader at the link, writing `card` every 0.3 s.
    bool startReader(int card);
    void stopReader();
    QString log() const;
    int logCount(const QString &text) const { return log().count(text); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_station;
    std::unique_ptr<QProcess> m_reader;
    QString m_link;
};

void TestReaderProcess::initTestCase()
{
    QVERIFY(QFile::exists(binDir() + QStringLiteral("/vidstation")));
    QVERIFY(QFile::exists(binDir() + QStringLiteral("/stationdb")));
    QVERIFY(QFile::exists(binDir() + QStringLiteral("/stationsim")));
}

void TestReaderProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_link = m_dir->filePath(QStringLiteral("reader"));
    const QString set = QStringLiteral("set");
    QVERIFY(stationdb({QStringLiteral("init")}));
    QVERIFY(stationdb({set, QStringLiteral("ServerIP"), QStringLiteral("999.1.1.1")}));
    QVERIFY(stationdb({set, QStringLiteral("ServerProt"), QStringLiteral("40008")}));
    QVERIFY(stationdb({set, QStringLiteral("ComName"), m_link}));
    QVERIFY(stationdb({set, QStringLiteral("ComBund"), QStringLiteral("57600")}));
    QVERIFY(stationdb({set, QStringLiteral("SignKey"), QStringLiteral("604817")}));
    QVERIFY(stationdb({QStringLiteral("set-password")}, QByteArray("Pit-7 gate\n")));
    // A copy of the program of its own, so that its log holds nothing of other stations.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/vidstation"), m_dir->filePath(QStringLiteral("bin/vidstation"))));
}

void TestReaderProcess::cleanup()
{
    if (m_station) {
        m_station->terminate();
        if (!m_station->waitForFinished(10000)) {
            m_station->kill();
            m_station->waitForFinished(10000);
        }
        m_station.reset();
    }
    stopReader();
    m_dir.reset();
}

bool TestReaderProcess::stationdb(const QStringList &args, const QByteArray &input)
{
    QProcess tool;
    tool.setWorkingDirectory(m_dir->path());
    tool.start(binDir() + QStringLiteral("/stationdb"), args);
    if (!tool.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        tool.write(input);
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool TestReaderProcess::startStation()
{
    m_station = std::make_unique<QProcess>();
    m_station->setWorkingDirectory(m_dir->path());
    m_station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_station->setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_station->setProcessEnvironment(env);
    m_station->start(m_dir->filePath(QStringLiteral("bin/vidstation")), QStringList());
    return m_station->waitForStarted(10000);
}

bool TestReaderProcess::startReader(int card)
{
    m_reader = std::make_unique<QProcess>();
    m_reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_reader->start(binDir() + QStringLiteral("/stationsim"),
                    {QStringLiteral("reader"), QStringLiteral("--link"), m_link, QStringLiteral("--card"),
                     QString::number(card), QStringLiteral("--every"), QStringLiteral("0.3")});
    if (!m_reader->waitForStarted(10000))
        return false;
    // The first line is printed once the link is in place.
    QElapsedTimer waited;
    waited.start();
    while (!m_reader->canReadLine() && waited.elapsed() < 10000)
        m_reader->waitForReadyRead(1000);
    return m_reader->canReadLine() && m_reader->readLine().startsWith("reader /dev/") && QFileInfo(m_link).isSymLink();
}

void TestReaderProcess::stopReader()
{
    if (!m_reader)
        return;
    // SIGTERM: the simulator closes its side of the line and removes the link, as an unplug does.
    ::kill(pid_t(m_reader->processId()), SIGTERM);
    if (!m_reader->waitForFinished(10000))
        m_reader->kill();
    m_reader->waitForFinished(10000);
    m_reader.reset();
}

QString TestReaderProcess::log() const
{
    QFile file(m_dir->filePath(QStringLiteral("bin/log/vidstation_Debug_%1_log.txt")
                                   .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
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
    QCOMPARE(m_station->state(), QProcess::Running);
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
    QCOMPARE(m_station->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestReaderProcess)
#include "tst_readerprocess.moc"
