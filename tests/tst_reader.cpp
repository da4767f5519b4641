/*
 * Tests the card frame's coding and the serial link that reads frames on a thread of its own. The
 * link is driven from outside: bytes go in at one end of a pseudo-terminal, and bursts, cards and
 * the port's status come back as signals queued to the test's thread. A test waits for the status
 * first, since opening is posted to the other thread and its result is known only then. Plugging
 * and unplugging are played by making and closing pseudo-terminals, often behind a symbolic link.
 * The captured log is shared by the tests and emptied before each run, so lines can be counted.
 */
#include "CardFrame.h"
#include "OddFrameWatch.h"
#include "LogCapture.h"
#include "PtyPair.h"
#include "ReadEPCControl.h"
#include "ReaderThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSet>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include <signal.h>
#include <pthread.h>
#include <time.h>

namespace {

// Gives a CPU clock's reading as one number of nanoseconds. The seconds are widened before the
// multiplication, so the product is made in 64 bits.
qint64 threadCpuNs(clockid_t clock)
{
    struct timespec ts
    { };
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The links' signals, received on the test's thread: the spies never see a worker thread.
class Relay : public QObject
{
    Q_OBJECT

signals:
    // One burst as the assembler ended it, which may join several reads from the port.
    void chunk(QByteArray data);
    void card(int card);
    void status(bool sta);
};

// The reader link on its own thread, started and stopped the way both programs do it.
class ReaderOnThread
{
public:
    // The relay lives on the test's thread and the link emits on its own, so these automatic
    // connections are queued. They are made before open() can be called, so the first status
    // cannot be missed.
    ReaderOnThread()
        : reader(worker.reader())
        , chunks(&relay, &Relay::chunk)
        , cards(&relay, &Relay::card)
        , status(&relay, &Relay::status)
    {
        QObject::connect(reader->bursts(), &BurstAssembler::burstEnded, &relay, &Relay::chunk);
        QObject::connect(reader, &ReadEPCControl::cardRead, &relay, &Relay::card);
        QObject::connect(reader, &ReadEPCControl::SendRFIDStatus, &relay, &Relay::status);
    }

    // Only posts the request and returns; the outcome arrives through status. The name is captured
    // by copy because the lambda runs after this call may have ended.
    void open(const QString &name, long baud = 57600, int retryMs = ReadEPCControl::RetryIntervalMs,
        int reminderMs = ReadEPCControl::ReminderIntervalMs)
    {
        ReadEPCControl *r = reader;
        QMetaObject::invokeMethod(
            r,
            [r, name, baud, retryMs, reminderMs] {
                // Both intervals are set before setComm() in the same call, so the first attempt
                // already runs with them.
                r->setRetryInterval(retryMs);
                r->setReminderInterval(reminderMs);
                r->setComm(name, baud);
            },
            Qt::QueuedConnection);
    }

    // Posted to the same thread as open(), so it is handled after an open() that was called before
    // it.
    void portArrived()
    {
        QMetaObject::invokeMethod(reader, &ReadEPCControl::portArrived, Qt::QueuedConnection);
    }

    // Objects the link holds; a link that grows with every reconnection leaks.
    int childCount()
    {
        int n = 0;
        ReadEPCControl *r = reader;
        // The caller waits until the lambda has run, so n can be captured by reference. Called on
        // the link's own thread this would deadlock.
        QMetaObject::invokeMethod(
            r, [r, &n] { n = r->findChildren<QObject *>().size(); }, Qt::BlockingQueuedConnection);
        return n;
    }

    // pthread_self() has to run on the link's thread to give that thread's handle; the test uses
    // it to find the thread's CPU clock.
    pthread_t threadHandle()
    {
        pthread_t handle {};
        QMetaObject::invokeMethod(
            reader, [&handle] { handle = pthread_self(); }, Qt::BlockingQueuedConnection);
        return handle;
    }

    // The order of these members matters: reader comes from worker, and the spies attach to relay,
    // so each must be declared after what it uses. On destruction the spies and the relay go
    // first, and the worker last.
    ReaderThread worker;
    // Not owned. It is deleted on the worker's thread when the worker stops, so it must not be
    // used after worker.stop().
    ReadEPCControl *reader;
    Relay relay;
    QSignalSpy chunks;
    QSignalSpy cards;
    QSignalSpy status;
};

// Counts this process's descriptors from Linux's /proc. The one opened to read the directory may
// be among them, so the number serves for comparing two calls. QDir::System is needed because
// links to sockets and pipes have no file behind them and would be left out.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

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
    void oddFramesToldOnceAMinute();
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
    void readerComesBack_data();
    void readerComesBack();
    void flappingReaderLeavesNothingBehind();
    void threadStopsInOrder_data();
    void threadStopsInOrder();
    void simulatedReaderSendsCards_data();
    void simulatedReaderSendsCards();
};

void TestReader::initTestCase()
{
    // The spy on QProcess::finished has to store this type with the signal's arguments.
    qRegisterMetaType<QProcess::ExitStatus>();
    LogCapture::install(true);
}

void TestReader::cleanupTestCase()
{
    LogCapture::uninstall();
}

void TestReader::init()
{
    // Runs before each row of a table, so a count of log lines covers that row alone.
    LogCapture::clear();
}

void TestReader::decodeFrame_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("accepted");
    // -1 for a refused chunk is the value the test puts in beforehand: decode() must leave it
    // alone when it refuses.
    QTest::addColumn<int>("card");

    QTest::newRow("card 0") << CardFrame::encode(0) << true << 0;
    QTest::newRow("card 65535") << CardFrame::encode(65535) << true << 65535;
    QTest::newRow("card 7996") << CardFrame::encode(7996) << true << 7996;
    QTest::newRow("high byte only") << CardFrame::encode(256) << true << 256;
    // Only the length and the two bytes at offsets 4 and 5 matter: 12 34 is card 0x1234, whatever
    // stands around them.
    QTest::newRow("zeros elsewhere") << QByteArray::fromHex("0000000012340000") << true << 0x1234;
    QTest::newRow("empty") << QByteArray() << false << -1;
    QTest::newRow("first half") << CardFrame::encode(7996).left(5) << false << -1;
    QTest::newRow("seven bytes") << CardFrame::encode(7996).left(7) << false << -1;
    QTest::newRow("nine bytes") << CardFrame::encode(7996) + '\0' << false << -1;
    // Sixteen bytes are refused as a whole and not split into two cards.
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

// Frames with other fixed bytes are still frames, only counted and told: the first at once, then the
// count at most once a minute.
void TestReader::oddFramesToldOnceAMinute()
{
    int card = 0;
    // The last two bytes are aa 55 instead of 5a 78, and the frame is still taken: 30 39 is
    // 0x3039, or 12345.
    QVERIFY(CardFrame::decode(QByteArray::fromHex("a00b01003039aa55"), &card));
    QCOMPARE(card, 12345);

    // decode() writes log lines of its own, which must not mix with those of the watch.
    LogCapture::clear();
    OddFrameWatch watch;
    const QByteArray odd = QByteArray::fromHex("ff0b01001f3c5a78");
    // The time is passed in, so a minute goes by without waiting. seen() is true only when it
    // tells, so a usual frame gives false.
    QVERIFY(!watch.seen(CardFrame::encode(7996), 0));
    QVERIFY(watch.seen(odd, 0));
    for (qint64 t = 1000; t < OddFrameWatch::IntervalMs; t += 1000)
        QVERIFY(!watch.seen(odd, t));
    // A usual frame does not bring out the line, even when the interval has run out.
    QVERIFY(!watch.seen(CardFrame::encode(7996), OddFrameWatch::IntervalMs));
    QVERIFY(watch.seen(odd, OddFrameWatch::IntervalMs));
    // One odd frame at 0, then 59 silent ones from 1000 to 59000 ms, then one at the interval: 61
    // in all. The second line says 60, as the first frame was told already.
    QCOMPARE(watch.total(), 61);
    const QStringList lines = LogCapture::lines();
    QCOMPARE(lines.filter(QStringLiteral("card frames with other fixed bytes")).size(), 2);
    QVERIFY(lines.last().contains(
        QStringLiteral(": 60 since the last such line, 61 in all, the latest ff 0b 01 00 1f 3c 5a 78")));
}

void TestReader::decodeLogsHexText()
{
    int card = 0;
    QVERIFY(CardFrame::decode(CardFrame::encode(7996), &card));
    QCOMPARE(LogCapture::count(QStringLiteral("a00b01001f3c5a78")), 1);
    // Once inside the whole frame's hex text and once in the line with the card's digits.
    QCOMPARE(LogCapture::count(QStringLiteral("1f3c")), 2);

    QVERIFY(!CardFrame::decode(QByteArray::fromHex("a00b01"), &card));
    // The accepted frame above begins with the same digits, so it gives one of the two and the
    // refused chunk gives the other.
    QCOMPARE(LogCapture::count(QStringLiteral("a00b01")), 2);
}

void TestReader::encodeFrame_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("decoded");

    QTest::newRow("card 0") << 0 << QByteArray("a00b010000005a78") << 0;
    // 7996 is 31 * 256 + 60, so its bytes are 1f and 3c.
    QTest::newRow("card 7996") << 7996 << QByteArray("a00b01001f3c5a78") << 7996;
    QTest::newRow("high byte first") << 256 << QByteArray("a00b010001005a78") << 256;
    QTest::newRow("card 65535") << 65535 << QByteArray("a00b0100ffff5a78") << 65535;
    // Only the low 16 bits fit into the frame: 0x11234 is sent as 0x1234, which is also what comes
    // back.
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
    // A burst ends by silence. The rows stay well on either side of the limit: 10 ms joins two
    // pieces, 300 ms parts them.
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<QList<int>>("cards");

    const QByteArray f = CardFrame::encode(7996);
    QTest::newRow("frame at once") << QByteArrayList {f} << 0 << QByteArrayList {f} << QList<int> {7996};
    QTest::newRow("5 + 3 bytes 10 ms apart")
        << QByteArrayList {f.left(5), f.mid(5)} << 10 << QByteArrayList {f} << QList<int> {7996};
    // Neither piece has eight bytes, so both bursts are passed on but no card is read.
    QTest::newRow("5 + 3 bytes 300 ms apart") << QByteArrayList {f.left(5), f.mid(5)} << 300
                                              << QByteArrayList {f.left(5), f.mid(5)} << QList<int> {};
    QTest::newRow("two frames 300 ms apart")
        << QByteArrayList {f, CardFrame::encode(1)} << 300 << QByteArrayList {f, CardFrame::encode(1)}
        << QList<int> {7996, 1};
    // Without a pause both frames end up in one burst of 16 bytes, which decode() refuses, so no
    // card comes.
    QTest::newRow("two frames back to back") << QByteArrayList {f + CardFrame::encode(1)} << 0
                                             << QByteArrayList {f + CardFrame::encode(1)} << QList<int> {};
}

void TestReader::chunks()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, gapMs);
    QFETCH(QByteArrayList, expected);
    QFETCH(QList<int>, cards);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    ReaderOnThread link;
    link.open(pty.slavePath());
    QVERIFY(link.status.wait(5000));
    // The port must be open before anything is written. takeFirst() also empties the spy for later
    // checks.
    QCOMPARE(link.status.takeFirst().at(0).toBool(), true);

    // Declared after pty, so it is destroyed earlier and cancels the writes still pending if a
    // check returns early.
    QObject context;
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i);
        // The pieces go out at 0, gapMs and so on, while the waiting below runs the event loop.
        QTimer::singleShot(i * gapMs, &context, [&pty, piece] { QVERIFY(pty.write(piece)); });
    }

    QTRY_COMPARE_WITH_TIMEOUT(link.chunks.count(), expected.size(), 5000);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(link.chunks.at(i).at(0).toByteArray(), expected.at(i));
    // The reader decodes on its own thread; a card comes before its burst, so all are here now.
    QList<int> got;
    for (const QList<QVariant> &card : qAsConst(link.cards))
        got << card.at(0).toInt();
    QCOMPARE(got, cards);
}

void TestReader::chatteringLineStaysBounded()
{
    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    ReaderOnThread link;
    link.open(pty.slavePath());
    QVERIFY(link.status.wait(5000));

    // More than three full bursts, sent without a pause that could end one. The 123 bytes over
    // make a fourth burst necessary, hence the count of at least 4 below.
    QByteArray noise(3 * ReadEPCControl::MaxBurstBytes + 123, '\0');
    // Neighbouring bytes differ, so a shift in the data shows. Control characters are among them:
    // the byte at 38 is 266 - 256 = 10, a line feed, which a line that translates line ends would
    // spoil.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(i * 7);
    QVERIFY(pty.write(noise));

    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Built anew on each try, because the spy still holds the earlier chunks.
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
    // No rate here may keep the port from opening. Each row expects a single status true, no
    // failure line, and a frame that arrives whole.
    QTest::addColumn<long>("baud");

    QTest::newRow("57600") << 57600L;
    QTest::newRow("9600") << 9600L;
    QTest::newRow("unusual rate") << 12345L;
    QTest::newRow("negative rate") << -1L;
    // Does not fit into 32 bits, the width of QSerialPort's baud rate.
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
    // When set, another port object holds the device, and the name is filled in from the
    // pseudo-terminal in the test.
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("logged");

    // The number in brackets is QSerialPort's error value: 1 is DeviceNotFoundError, 2
    // PermissionError, 10 UnsupportedOperationError.
    QTest::newRow("no such device") << QStringLiteral("/dev/no-such-reader-port") << false
                                    << QStringLiteral("打开RFID失败: /dev/no-such-reader-port 设备不存在(1)");
    QTest::newRow("no such port name") << QStringLiteral("ttyNoSuchPort9") << false
                                       << QStringLiteral("打开RFID失败: ttyNoSuchPort9 设备不存在(1)");
    QTest::newRow("empty name") << QString() << false << QStringLiteral("打开RFID失败: (未设置) ");
    QTest::newRow("not a terminal") << QStringLiteral("/dev/null") << false
                                    << QStringLiteral("打开RFID失败: /dev/null 不支持的操作(10)");
    QTest::newRow("held by another port") << QString() << true << QStringLiteral(" 无权限或已被占用(2)");
}

void TestReader::openFails()
{
    QFETCH(QString, name);
    QFETCH(bool, busy);
    QFETCH(QString, logged);

    PtyPair pty;
    QSerialPort holder;
    if (busy) {
        QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
        name = pty.slavePath();
        holder.setPortName(name);
        // QSerialPort opens a device exclusively, so the link's own attempt is refused while this
        // one is open, even though it only reads.
        QVERIFY(holder.open(QIODevice::ReadOnly));
    }
    ReaderOnThread link;
    link.open(name);
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.count(), 1);
    QCOMPARE(link.status.at(0).at(0).toBool(), false);
    // One line that names the port and the reason.
    const QStringList failed = LogCapture::lines().filter(QStringLiteral("打开RFID失败"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(
        failed.first().startsWith(QStringLiteral("打开RFID失败: ") + name) && failed.first().contains(logged),
        qPrintable(failed.first()));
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
    // One descriptor is the fixture's own and one is the link's.
    QCOMPARE(pty.slaveDescriptorsOpen(), 2);

    QVERIFY(pty.write(CardFrame::encode(7996)));
    QVERIFY(link.chunks.wait(5000));

    // With the master gone the slave side is hung up, which stands for pulling the plug.
    pty.closeMaster();
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.takeFirst().at(0).toBool(), false);
    // Only the fixture's own descriptor is left: the link has closed the port.
    QTRY_COMPARE_WITH_TIMEOUT(pty.slaveDescriptorsOpen(), 1, 5000);

    clockid_t cpuClock {};
    // This clock counts the reader's thread alone, so the test's own work does not blur the
    // measurement.
    QCOMPARE(pthread_getcpuclockid(link.threadHandle(), &cpuClock), 0);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuNs(cpuClock);
    QTimer window;
    window.setSingleShot(true);
    QSignalSpy windowEnd(&window, &QTimer::timeout);
    window.start(1000);
    // Waits through the event loop, so a signal the link might send in this second still arrives
    // and is counted below.
    QVERIFY(windowEnd.wait(10000));
    const qint64 cpuUsed = threadCpuNs(cpuClock) - cpuBefore;
    const qint64 wallUsed = wall.nsecsElapsed();
    // Less than 30 percent: in 1000 ms the thread may use under 300 ms. A link that kept polling
    // the hung-up port would take nearly the whole time.
    QVERIFY2(cpuUsed * 10 < wallUsed * 3,
        qPrintable(QStringLiteral("reader thread used %1 ms of CPU in %2 ms")
                       .arg(cpuUsed / 1000000)
                       .arg(wallUsed / 1000000)));

    // One line, naming the port and the error by its code; the port's error text is stale by now.
    const QStringList gone = LogCapture::lines().filter(QStringLiteral("读卡器断开"));
    QCOMPARE(gone.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^读卡器断开: %1 \\S+\\(\\d+\\)$")
                                    .arg(QRegularExpression::escape(pty.slavePath())))
                 .match(gone.first())
                 .hasMatch(),
        qPrintable(gone.first()));
    // The loss was told once; the second of waiting has added no further status.
    QCOMPARE(link.status.count(), 0);
    QCOMPARE(link.chunks.count(), 1);
}

void TestReader::readerComesBack_data()
{
    QTest::addColumn<bool>("atStart");
    // True when the link is told of the new port by portArrived(), false when its own retries must
    // find it.
    QTest::addColumn<bool>("arrival");

    QTest::newRow("unplugged, retried") << true << false;
    QTest::newRow("absent at start, retried") << false << false;
    QTest::newRow("unplugged, port arrival") << true << true;
    QTest::newRow("absent at start, port arrival") << false << true;
}

// The configured path is a symbolic link, as /dev/serial/by-id/... is: the reader comes back as a
// new device behind the same link.
void TestReader::readerComesBack()
{
    QFETCH(bool, atStart);
    QFETCH(bool, arrival);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reader"));
    // With an arrival the regular retry would come far too late to pass.
    const int retryMs = arrival ? 600000 : 20;
    // Ten times the retry interval of 20 ms, so several failed attempts fit between two reminders.
    const int reminderMs = 200;

    ReaderOnThread link;
    {
        // Lives only in this block, so that the fixture's descriptors are closed as well before
        // the second pair is made.
        PtyPair first;
        QVERIFY2(first.isOpen(), qPrintable(first.errorString()));
        if (atStart) {
            QVERIFY(QFile::link(first.slavePath(), path));
            link.open(path, 57600, retryMs, reminderMs);
            QVERIFY(link.status.wait(5000));
            QCOMPARE(link.status.takeFirst().at(0).toBool(), true);
            QVERIFY(first.write(CardFrame::encode(0x0001)));
            QVERIFY(link.chunks.wait(5000));
            // Unplugged: udev removes the link before the device's number can go to another.
            first.closeMaster();
            QVERIFY(QFile::remove(path));
        } else {
            link.open(path, 57600, retryMs, reminderMs);
        }
        // On both ways the path leads nowhere by now: the link was removed, or it was never made.
        QVERIFY(link.status.wait(5000));
        QCOMPARE(link.status.takeFirst().at(0).toBool(), false);
    }
    // Losing an open port and failing to open one are told in different words.
    const QString failure = atStart ? QStringLiteral("读卡器断开: ") : QStringLiteral("打开RFID失败: ");
    QCOMPARE(LogCapture::count(failure + path), 1);

    if (!arrival) {
        // A reminder proves that attempts have failed meanwhile, silently.
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(QStringLiteral("读卡器仍未连接: ") + path) >= 2, 10000);
        // The retries that failed must not repeat the status false.
        QCOMPARE(link.status.count(), 0);
    }

    PtyPair second;
    QVERIFY2(second.isOpen(), qPrintable(second.errorString()));
    // Made only once the new device exists, so a retry does not find the path pointing at nothing.
    QVERIFY(QFile::link(second.slavePath(), path));
    if (arrival)
        link.portArrived();
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.takeFirst().at(0).toBool(), true);
    QCOMPARE(LogCapture::count(QStringLiteral("读卡器已重新连接: ") + path), 1);
    QCOMPARE(second.slaveDescriptorsOpen(), 2);

    // The line is configured again and read.
    link.chunks.clear();
    QVERIFY(second.write(CardFrame::encode(0x1f3c)));
    QVERIFY(link.chunks.wait(5000));
    QCOMPARE(link.chunks.takeFirst().at(0).toByteArray(), CardFrame::encode(0x1f3c));

    // One failure, one status false and one line for it, however many attempts it took.
    QCOMPARE(LogCapture::count(failure), 1);
    // Only lines naming the path: the failure, the reconnection and the reminders. The decoding's
    // lines do not name it and drop out.
    const QStringList about = LogCapture::lines().filter(path);
    const int reminders = LogCapture::count(QStringLiteral("读卡器仍未连接"));
    QVERIFY2(about.size() == 2 + reminders, qPrintable(about.join(QLatin1Char('\n'))));
    QCOMPARE(link.status.count(), 0);
}

void TestReader::flappingReaderLeavesNothingBehind()
{
    constexpr int Cycles = 100;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reader"));

    ReaderOnThread link;
    // Retries every 5 ms, so a hundred reconnections pass quickly. The path does not exist yet, so
    // the first status is false.
    link.open(path, 57600, 5);
    QVERIFY(link.status.wait(5000));
    QCOMPARE(link.status.takeFirst().at(0).toBool(), false);
    // Taken while the link waits without a port and no pseudo-terminal is open, the same state as
    // after the last cycle. Otherwise the comparison at the end would mean nothing.
    const int descriptors = openDescriptors();
    const int children = link.childCount();
    // Drops the line about the failed first attempt, which belongs to no cycle.
    LogCapture::clear();

    for (int cycle = 0; cycle < Cycles; ++cycle) {
        PtyPair pty;
        QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
        QVERIFY(QFile::link(pty.slavePath(), path));
        QVERIFY(link.status.wait(5000));
        QCOMPARE(link.status.takeFirst().at(0).toBool(), true);
        if (cycle % 10 == 0) {
            QVERIFY(pty.write(CardFrame::encode(cycle & 0xff)));
            QVERIFY(link.chunks.wait(5000));
            QCOMPARE(link.chunks.takeFirst().at(0).toByteArray(), CardFrame::encode(cycle & 0xff));
        }
        pty.closeMaster();
        QVERIFY(QFile::remove(path));
        // Waiting for the false here keeps the cycles apart, so each one gives exactly one true
        // and one false.
        QVERIFY(link.status.wait(5000));
        QCOMPARE(link.status.takeFirst().at(0).toBool(), false);
    }

    QCOMPARE(openDescriptors(), descriptors);
    QCOMPARE(link.childCount(), children);
    QCOMPARE(link.status.count(), 0);
    const QStringList lines = LogCapture::lines();
    QCOMPARE(LogCapture::count(QStringLiteral("读卡器断开: ") + path), Cycles);
    QCOMPARE(LogCapture::count(QStringLiteral("读卡器已重新连接: ") + path), Cycles);
    // Besides those, only the decoding's two lines (hex text, card digits) for each frame written.
    constexpr int Frames = (Cycles + 9) / 10;
    // (100 + 9) / 10 is 10 in integers, for cycles 0, 10 and so on up to 90. The limit on lines
    // below is therefore 2 * 100 + 2 * 10 = 220.
    QCOMPARE(link.cards.count(), Frames);
    QVERIFY2(lines.size() <= 2 * Cycles + 2 * Frames, qPrintable(QString::number(lines.size())));
}

void TestReader::threadStopsInOrder_data()
{
    QTest::addColumn<bool>("readerThere");

    QTest::newRow("reading") << true;
    QTest::newRow("waiting for the reader") << false;
}

void TestReader::threadStopsInOrder()
{
    QFETCH(bool, readerThere);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    // On the heap, so that the test itself can destroy it after the worker has been stopped.
    auto link = std::make_unique<ReaderOnThread>();
    link->open(readerThere ? pty.slavePath() : QStringLiteral("/dev/no-such-reader-port"), 57600, 5);
    QVERIFY(link->status.wait(5000));
    QCOMPARE(link->status.takeFirst().at(0).toBool(), readerThere);
    QCOMPARE(pty.slaveDescriptorsOpen(), readerThere ? 2 : 1);

    // Kept from before the stop, because thread() gives null afterwards. It is only compared.
    QThread *worker = link->worker.thread();
    // Written on the worker's thread and read on this one.
    std::atomic<QThread *> deletedOn {nullptr};
    QObject probe;
    // The direct connection runs the lambda on the thread that deletes the link. A queued one
    // would run on the test's thread and record that instead.
    QObject::connect(
        link->reader, &QObject::destroyed, &probe, [&deletedOn] { deletedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    link->worker.stop();
    // Read straight after stop(), so stop() must not return before the link is deleted.
    QCOMPARE(deletedOn.load(), worker);
    QVERIFY(!link->worker.reader());
    QVERIFY(!link->worker.thread());
    // The port is closed with the link.
    QCOMPARE(pty.slaveDescriptorsOpen(), 1);
    // Stopping again must do no harm, nor must the destruction that follows.
    link->worker.stop();
    link.reset();
}

void TestReader::simulatedReaderSendsCards_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("cards");
    // One row stops with SIGTERM and the other with SIGINT; both must end the simulator in good
    // order.
    QTest::addColumn<int>("stopSignal");

    QTest::newRow("every 0.2 s") << QStringList {QStringLiteral("--card"), QStringLiteral("7996"),
        QStringLiteral("--card"), QStringLiteral("65535"), QStringLiteral("--every"), QStringLiteral("0.2")}
                                 << QList<int> {7996, 65535} << int(SIGTERM);
    QTest::newRow("once") << QStringList {QStringLiteral("--card"), QStringLiteral("0")} << QList<int> {0}
                          << int(SIGINT);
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
    // The test's environment must name the directory of the built programs in STATION_BIN_DIR.
    sim.setProgram(QDir(qEnvironmentVariable("STATION_BIN_DIR")).filePath(QStringLiteral("stationsim")));
    sim.setArguments(QStringList {QStringLiteral("reader"), QStringLiteral("--link"), link} + options);
    // Only the error output is passed through; the standard output stays readable here for the
    // lines checked below.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QString first = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(first.startsWith(QLatin1String("reader /dev/")), qPrintable(first));
    // "reader " has 7 characters, so what remains is the device's path.
    const QString slave = first.mid(7);
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);

    {
        // In a block of its own, so the port is closed again before the simulator is told to stop.
        ReaderOnThread reader;
        reader.open(link);
        QVERIFY(reader.status.wait(5000));
        QCOMPARE(reader.status.at(0).at(0).toBool(), true);

        // A set, because with --every the same cards come again, and neither the number of repeats
        // nor the order matters.
        QSet<int> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Takes the chunks out of the spy, so each is decoded once; seen lies outside the
                // lambda and keeps its cards from one try to the next.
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
    // Output may come in parts, so each try adds to what was read before and searches all of it.
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT(
        (printed += sim.readAll()).contains(QByteArray("card ") + QByteArray::number(cards.last()) + '\n'),
        10000);
    for (int card : qAsConst(cards))
        QVERIFY(printed.contains(QByteArray("card ") + QByteArray::number(card) + '\n'));

    // Set up before the signal is sent, so a quick exit is not missed.
    QSignalSpy finished(&sim, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // QProcess::terminate() would send SIGTERM only, and one row needs SIGINT.
    QCOMPARE(::kill(pid_t(sim.processId()), stopSignal), 0);
    QVERIFY(finished.wait(10000));
    // A process killed by the signal would report CrashExit, so this shows that the simulator
    // caught it and left by itself.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // isSymLink() is true for a link to nothing as well, so this proves that the link itself was
    // removed and not just its device.
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestReader)
#include "tst_reader.moc"
