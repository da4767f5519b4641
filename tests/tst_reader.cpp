#include "CardFrame.h"
#include "LogCapture.h"
#include "PtyPair.h"
#include "ReadEPCControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <pthread.h>
#include <time.h>

namespace {

qint64 threadCpuNs(clockid_t clock)
{
    struct timespec ts {};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The reader link on its own thread, wired the way both programs wire it.
class ReaderOnThread
{
public:
    ReaderOnThread()
        : reader(new ReadEPCControl)
        , chunks(reader, &ReadEPCControl::SendToBridge)
        , status(reader, &ReadEPCControl::SendRFIDStatus)
    {
        reader->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
        thread.start();
    }
    ~ReaderOnThread()
    {
        thread.quit();
        thread.wait();
    }

    void open(const QString &name, long baud = 57600)
    {
        ReadEPCControl *r = reader;
        QMetaObject::invokeMethod(r, [r, name, baud] { r->setComm(name, baud); }, Qt::QueuedConnection);
    }

    pthread_t threadHandle()
    {
        pthread_t handle {};
        QMetaObject::invokeMethod(reader, [&handle] { handle = pthread_self(); },
                                  Qt::BlockingQueuedConnection);
        return handle;
    }

    QThread thread;
    ReadEPCControl *reader;
    QSignalSpy chunks;
    QSignalSpy status;
};

} // namespace

class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void decodeFrame_data();
    void decodeFrame();
    void decodeLogsHexText();
    void encodeFrame_data();
    void encodeFrame();

    void chunks_data();
    void chunks();
    void chatteringLineStaysBounded();
    void openSucceeds_data();
    void openSucceeds();
    void openFails_data();
    void openFails();
    void unpluggedReaderLeavesThreadIdle();
    void simulatedReaderSendsCards_data();
    void simulatedReaderSendsCards();
};

void TestReader::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    LogCapture::install(true);
}

void TestReader::cleanupTestCase()
{
    LogCapture::uninstall();
}

void TestReader::init()
{
    LogCapture::clear();
}

void TestReader::decodeFrame_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("card");

    QTest::newRow("card 0") << CardFrame::encode(0) << true << 0;
    QTest::newRow("card 65535") << CardFrame::encode(65535) << true << 65535;
    QTest::newRow("card 7996") << CardFrame::encode(7996) << true << 7996;
    QTest::newRow("high byte only") << CardFrame::encode(256) << true << 256;
    QTest::newRow("zeros elsewhere") << QByteArray::fromHex("0000000012340000") << true << 0x1234;
    QTest::newRow("empty") << QByteArray() << false << -1;
    QTest::newRow("first half") << CardFrame::encode(7996).left(5) << false << -1;
    QTest::newRow("seven bytes") << CardFrame::encode(7996).left(7) << false << -1;
    QTest::newRow("nine bytes") << CardFrame::encode(7996) + '\0' << false << -1;
    QTest::newRow("two frames") << CardFrame::encode(7996) + CardFrame::encode(1) << false << -1;
    QTest::newRow("long noise") << QByteArray(5000, '\xff') << false << -1;
}

void TestReader::decodeFrame()
{
    QFETCH(QByteArray, chunk);
    QFETCH(bool, accepted);
    QFETCH(int, card);

    int got = -1;
    QCOMPARE(CardFrame::decode(chunk, &got), accepted);
    QCOMPARE(got, card);
}

void TestReader::decodeLogsHexText()
{
    int card = 0;
    QVERIFY(CardFrame::decode(CardFrame::encode(7996), &card));
    QCOMPARE(LogCapture::count(QStringLiteral("a00b01001f3c5a78")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("1f3c")), 2);

    QVERIFY(!CardFrame::decode(QByteArray::fromHex("a00b01"), &card));
    QCOMPARE(LogCapture::count(QStringLiteral("a00b01")), 2);
}

void TestReader::encodeFrame_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("decoded");

    QTest::newRow("card 0") << 0 << QByteArray("a00b010000005a78") << 0;
    QTest::newRow("card 7996") << 7996 << QByteArray("a00b01001f3c5a78") << 7996;
    QTest::newRow("high byte first") << 256 << QByteArray("a00b010001005a78") << 256;
    QTest::newRow("card 65535") << 65535 << QByteArray("a00b0100ffff5a78") << 65535;
    QTest::newRow("beyond 16 bits") << 0x11234 << QByteArray("a00b010012345a78") << 0x1234;
}

void TestReader::encodeFrame()
{
    QFETCH(int, card);
    QFETCH(QByteArray, hex);
    QFETCH(int, decoded);

    const QByteArray frame = CardFrame::encode(card);
    QCOMPARE(frame.toHex(), hex);
    int got = -1;
    QVERIFY(CardFrame::decode(frame, &got));
    QCOMPARE(got, decoded);
}

void TestReader::chunks_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArrayList>("expected");

    const QByteArray f = CardFrame::encode(7996);
    QTest::newRow("frame at once") << QByteArrayList{f} << 0 << QByteArrayList{f};
    QTest::newRow("5 + 3 bytes 10 ms apart") << QByteArrayList{f.left(5), f.mid(5)} << 10
                                            << QByteArrayList{f};
    QTest::newRow("5 + 3 bytes 300 ms apart") << QByteArrayList{f.left(5), f.mid(5)} << 300
                                             << QByteArrayList{f.left(5), f.mid(5)};
    QTest::newRow("two frames 300 ms apart") << QByteArrayList{f, CardFrame::encode(1)} << 300
                                            << QByteArrayList{f, CardFrame::encode(1)};
    QTest::newRow("two frames back to back") << QByteArrayList{f + CardFrame::encode(1)} << 0
                                            << QByteArrayList{f + CardFrame::encode(1)};
}

void TestReader::chunks()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, gapMs);
    QFETCH(QByteArrayList, expected);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    ReaderOnThread link;
    link.open(pty.slavePath());
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.takeFirst().at(0).toBool(), true);

    QObject context;
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i);
        QTimer::singleShot(i * gapMs, &context, [&pty, piece] { QVERIFY(pty.write(piece)); });
    }

    QTRY_COMPARE_WITH_TIMEOUT(link.chunks.count(), expected.size(), 5000);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(link.chunks.at(i).at(0).toByteArray(), expected.at(i));
}

void TestReader::chatteringLineStaysBounded()
{
    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    ReaderOnThread link;
    link.open(pty.slavePath());
    QVERIFY(link.status.wait(5000));

    QByteArray noise(3 * ReadEPCControl::MaxBurstBytes + 123, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(i * 7);
    QVERIFY(pty.write(noise));

    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            received.clear();
            for (const QList<QVariant> &chunk : qAsConst(link.chunks))
                received += chunk.at(0).toByteArray();
            return received.size() >= noise.size();
        }(),
        10000);
    QCOMPARE(received, noise);
    QVERIFY(link.chunks.count() >= 4);
    for (const QList<QVariant> &chunk : qAsConst(link.chunks))
        QVERIFY(chunk.at(0).toByteArray().size() <= ReadEPCControl::MaxBurstBytes);
}

void TestReader::openSucceeds_data()
{
    QTest::addColumn<long>("baud");

    QTest::newRow("57600") << 57600L;
    QTest::newRow("9600") << 9600L;
    QTest::newRow("unusual rate") << 12345L;
    QTest::newRow("negative rate") << -1L;
    QTest::newRow("huge rate") << 99999999999L;
}

void TestReader::openSucceeds()
{
    QFETCH(long, baud);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    ReaderOnThread link;
    link.open(pty.slavePath(), baud);
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.count(), 1);
    QCOMPARE(link.status.at(0).at(0).toBool(), true);
    QCOMPARE(LogCapture::count(QStringLiteral("打开RFID失败")), 0);

    QVERIFY(pty.write(CardFrame::encode(0x1234)));
    QVERIFY(link.chunks.wait(5000));
    QCOMPARE(link.chunks.at(0).at(0).toByteArray(), CardFrame::encode(0x1234));
}

void TestReader::openFails_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("no such device") << QStringLiteral("/dev/no-such-reader-port");
    QTest::newRow("no such port name") << QStringLiteral("ttyNoSuchPort9");
    QTest::newRow("empty name") << QString();
    QTest::newRow("not a terminal") << QStringLiteral("/dev/null");
}

void TestReader::openFails()
{
    QFETCH(QString, name);

    ReaderOnThread link;
    link.open(name);
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.count(), 1);
    QCOMPARE(link.status.at(0).at(0).toBool(), false);
    QCOMPARE(LogCapture::count(QStringLiteral("打开RFID失败")), 1);
    QCOMPARE(link.chunks.count(), 0);
}

void TestReader::unpluggedReaderLeavesThreadIdle()
{
    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    ReaderOnThread link;
    link.open(pty.slavePath());
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.takeFirst().at(0).toBool(), true);
    QCOMPARE(pty.slaveDescriptorsOpen(), 2);

    QVERIFY(pty.write(CardFrame::encode(7996)));
    QVERIFY(link.chunks.wait(5000));

    pty.closeMaster();
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.takeFirst().at(0).toBool(), false);
    // Only the fixture's own descriptor is left: the link has closed the port.
    QTRY_COMPARE_WITH_TIMEOUT(pty.slaveDescriptorsOpen(), 1, 5000);

    clockid_t cpuClock {};
    QCOMPARE(pthread_getcpuclockid(link.threadHandle(), &cpuClock), 0);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuNs(cpuClock);
    QTimer window;
    window.setSingleShot(true);
    QSignalSpy windowEnd(&window, &QTimer::timeout);
    window.start(1000);
    QVERIFY(windowEnd.wait(10000));
    const qint64 cpuUsed = threadCpuNs(cpuClock) - cpuBefore;
    const qint64 wallUsed = wall.nsecsElapsed();
    QVERIFY2(cpuUsed * 10 < wallUsed * 3,
             qPrintable(QStringLiteral("reader thread used %1 ms of CPU in %2 ms")
                            .arg(cpuUsed / 1000000).arg(wallUsed / 1000000)));

    QCOMPARE(LogCapture::count(QStringLiteral("RFID串口错误")), 1);
    QCOMPARE(link.status.count(), 0);
    QCOMPARE(link.chunks.count(), 1);
}

void TestReader::simulatedReaderSendsCards_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("cards");
    QTest::addColumn<int>("stopSignal");

    QTest::newRow("every 0.2 s") << QStringList{QStringLiteral("--card"), QStringLiteral("7996"),
                                                QStringLiteral("--card"), QStringLiteral("65535"),
                                                QStringLiteral("--every"), QStringLiteral("0.2")}
                                 << QList<int>{7996, 65535} << int(SIGTERM);
    QTest::newRow("once")
        << QStringList{QStringLiteral("--card"), QStringLiteral("0")} << QList<int>{0} << int(SIGINT);
}

void TestReader::simulatedReaderSendsCards()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, cards);
    QFETCH(int, stopSignal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("reader"));
    // A link left behind by an earlier run is replaced.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));

    QProcess sim;
    sim.setProgram(QDir(qEnvironmentVariable("STATION_BIN_DIR")).filePath(QStringLiteral("stationsim")));
    sim.setArguments(QStringList{QStringLiteral("reader"), QStringLiteral("--link"), link} + options);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QString first = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(first.startsWith(QLatin1String("reader /dev/")), qPrintable(first));
    const QString slave = first.mid(7);
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);

    {
        ReaderOnThread reader;
        reader.open(link);
        QVERIFY(reader.status.wait(5000));
        QCOMPARE(reader.status.at(0).at(0).toBool(), true);

        QSet<int> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (!reader.chunks.isEmpty()) {
                    int card = -1;
                    if (CardFrame::decode(reader.chunks.takeFirst().at(0).toByteArray(), &card))
                        seen.insert(card);
                }
                return seen.size() >= cards.size();
            }(),
            10000);
        QCOMPARE(seen, QSet<int>(cards.cbegin(), cards.cend()));
    }
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT((printed += sim.readAll()).contains(QByteArray("card ") + QByteArray::number(cards.last()) + '\n'), 10000);
    for (int card : qAsConst(cards))
        QVERIFY(printed.contains(QByteArray("card ") + QByteArray::number(card) + '\n'));

    QSignalSpy finished(&sim, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QCOMPARE(::kill(pid_t(sim.processId()), stopSignal), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestReader)
#include "tst_reader.moc"
