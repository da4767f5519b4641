/*
 * Tests a TCP link between a station and its server over real loopback sockets. Depending on the
 * test, a TCPSocketHelper talks to the simulator SimServer, whose event lines are collected with
 * their times, or to SilentServer, which leaves the answers to the test; further tests check the
 * simulator itself, in this process and as a separate program. Where both ends share this thread,
 * bytes move only while the event loop runs, hence the waits through QTRY, QSignalSpy and
 * qWaitFor. init gives each test a fresh log, signing key and simulator, and cleanup then searches
 * the log for the key, for signatures and for Qt's warnings.
 */
#include "FullBacklogListener.h"
#include "IPv4Address.h"
#include "LogCapture.h"
#include "PacketBinding.h"
#include "SignKey.h"
#include "SimServer.h"
#include "TCPSocketHelper.h"
#include "splittest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {
// Used for the simulator, for frames built by hand and, through init, for the link, so that
// signatures agree on both sides. cleanup searches the log for this text, so it must not be
// something an ordinary log line contains by chance.
const QByteArray Key = "270419";
// UTF-8, one three-byte character and then ASCII. The literal is split because a hex escape takes
// as many hex digits as follow it: written in one piece, \xac would swallow A12345 as well.
const QByteArray Plate = "\xe4\xba\xac"
                         "A12345";

// Signs a server frame with the test key through the simulator's own builder. The tests use code
// 0x55 to answer a heartbeat (0x05) and 0x56 to answer a binding (0x06).
QByteArray frameFromServer(quint8 opCode, const QByteArray &body)
{
    return SimServer::buildFrame(opCode, body, Key);
}

// A server that takes connections, reads every frame and answers only what the test sends.
class SilentServer : public QObject
{
public:
    // One frame as it was cut from the stream; the body is not kept, since the tests ask only for
    // code, connection and order.
    struct Seen
    {
        // Number of the connection in order of acceptance, from 0. It is not reused after a close,
        // so 1 means the first reconnect.
        int connection;
        quint8 opCode;
        // Milliseconds since this server was constructed.
        qint64 atMs;
    };

    // Port 0 lets the system pick a free port, which port() then tells. If listening fails, port()
    // returns 0, and that is how a caller can notice it.
    explicit SilentServer(const QHostAddress &address = QHostAddress::LocalHost)
    {
        m_Clock.start();
        m_Server.listen(address, 0);
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            // Takes the whole queue of waiting connections; nextPendingConnection returns null
            // once it is empty.
            while (QTcpSocket *socket = m_Server.nextPendingConnection()) {
                // The number is captured by value in the read handler, so frames keep their
                // connection's number however many connections follow.
                const int index = m_Connections++;
                m_Open.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] { read(socket, index); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    // Taken off the list first, so that sendToAll no longer writes to it. The
                    // delete is deferred because the socket is still in the middle of emitting its
                    // signal.
                    m_Open.removeAll(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    ~SilentServer() override
    {
        // The sockets die with the listener, after this object's lists.
        const auto sockets = m_Server.findChildren<QTcpSocket *>();
        // A socket that is destroyed while open still emits disconnected. Without this the handler
        // would run then and reach for m_Open, which is already gone.
        for (QTcpSocket *socket : sockets)
            socket->disconnect(this);
    }

    quint16 port() const { return m_Server.serverPort(); }
    int connections() const { return m_Connections; }
    // Falls when the event loop delivers a socket's disconnected signal, so wait for the value
    // instead of reading it once after a close.
    int openConnections() const { return m_Open.size(); }
    QList<Seen> frames() const { return m_Frames; }
    // Counts the frames with this code, over all connections when `connection` is negative.
    // count(0x00, 1) therefore asks for registrations on the second connection alone.
    int count(quint8 opCode, int connection = -1) const
    {
        int n = 0;
        for (const Seen &f : m_Frames)
            n += f.opCode == opCode && (connection < 0 || f.connection == connection) ? 1 : 0;
        return n;
    }
    // Writes the bytes as they are to each connection open at this moment. They need not be one
    // frame: tests pass half frames, several frames at once and spoilt ones. With no open
    // connection nothing is sent or kept.
    void sendToAll(const QByteArray &bytes)
    {
        for (QTcpSocket *socket : qAsConst(m_Open))
            socket->write(bytes);
    }
    // From now on each heartbeat is answered at once.
    void setAnswering(bool on) { m_Answering = on; }

private:
    // Gathers the bytes of one connection and cuts whole frames off the front, going by the length
    // field alone. A read may bring part of a frame or several, so the rest stays in the buffer
    // for the next call.
    void read(QTcpSocket *socket, int index)
    {
        QByteArray &buffer = m_Buffers[index];
        buffer += socket->readAll();
        // 0xAA 0xAA, code, 4-byte length, body, 32 digits, 0xEE 0xEE
        while (buffer.size() >= 7) {
            // The length is little-endian. The top byte is widened to quint32 before the shift,
            // because a quint8 is promoted to int and a value of 0x80 or more shifted by 24 would
            // not fit there.
            const quint32 length = quint8(buffer[3]) | quint8(buffer[4]) << 8 | quint8(buffer[5]) << 16
                | quint32(quint8(buffer[6])) << 24;
            // 41 is what surrounds a body: 2 start bytes, 1 code, 4 length, 32 signature digits
            // and 2 end bytes. A heartbeat with its 12-byte body is complete at 53 bytes.
            if (quint32(buffer.size()) < 41 + length)
                return;
            const quint8 opCode = quint8(buffer[2]);
            m_Frames.append({index, opCode, m_Clock.elapsed()});
            buffer.remove(0, int(41 + length));
            // Looked at for each frame as it is read, so switching answers on does nothing for a
            // heartbeat that came earlier. A test that starts answering late has to send that one
            // answer itself.
            if (m_Answering && opCode == 0x05)
                socket->write(frameFromServer(0x55, R"({"pang":"1"})"));
        }
    }

    // Declared before the lists, so it is destroyed after them, and its child sockets with it; the
    // destructor relies on knowing this order.
    QTcpServer m_Server;
    QList<QTcpSocket *> m_Open;
    // Unfinished bytes by connection number. A new connection gets a new number and so starts with
    // an empty buffer, whatever the old one left half sent.
    QHash<int, QByteArray> m_Buffers;
    QList<Seen> m_Frames;
    int m_Connections = 0;
    bool m_Answering = false;
    QElapsedTimer m_Clock;
};

// Lets the system choose a free port and gives it up again on return, so that a connect to it is
// refused. Returns 0 if no port could be had, which callers check before use.
quint16 unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

// Holds the state that the tests share: a simulator made anew for each test, and what it reported.
// Slots ending in _data are not tests; they fill the table of rows with which Qt Test runs the
// slot of the same name.
class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void registersFirstOnEveryConnection();
    void heartbeatEvery2000ms();
    void unansweredHeartbeats();
    void firstOpenRefusedThenRetried();
    void serverDownForLongIsLoggedSparingly();
    void connectionAttemptTimesOut();
    void silentConnectionGivenUp_data();
    void silentConnectionGivenUp();
    void silentConnectionAtRealFigures();
    void droppedOnPurpose();
    void writesReportedWhenTheyLeave();
    void productionTimings();
    void bindingReplyFault_data();
    void bindingReplyFault();
    void replyCreditedOnlyToFramesThatLeft();
    void leadingZerosReadAsDecimal_data();
    void leadingZerosReadAsDecimal();
    void bindingWithoutConnection();
    void bindingRoundTrip_data();
    void bindingRoundTrip();
    void heartbeatAndBindingReplyInOneWrite();
    void bindingReplyInTwoPieces_data();
    void bindingReplyInTwoPieces();
    void overstatedLengthStillRead();
    void truncatedReplyReadAfterTheWait();
    void floodOfRandomBytes();
    void forgedHeartbeatReplies_data();
    void forgedHeartbeatReplies();
    void badSignatureAtRealFigures();
    void toolRole();
    void noSigningKey();

    void simServerChecksFrames_data();
    void simServerChecksFrames();
    void simServerProgram();
    void simServerReplyOptions_data();
    void simServerReplyOptions();
    void simServerDelayedReplyOfClosedConnection_data();
    void simServerDelayedReplyOfClosedConnection();
    void simServerProgramReplyOptions_data();
    void simServerProgramReplyOptions();
    void simServerConfusingModes_data();
    void simServerConfusingModes();

private:
    void startServer();
    QStringList lines(const QString &prefix) const;
    // Returns a bool instead of using QVERIFY, which needs a void function. The caller checks the
    // result, and so the failure is reported in the test itself.
    bool connectedAndRegistered(TCPSocketHelper &helper);
    // Connected to a silent server, registered, with `bindings` bindings written that wait for replies.
    bool awaitingReplies(TCPSocketHelper &helper, SilentServer &server, int bindings);

    // Replaced by init for each test and destroyed in cleanup before the log is read.
    // firstOpenRefusedThenRetried also replaces it midway.
    std::unique_ptr<SimServer> m_Server;
    // The simulator's event lines in the order they came, such as "connected", "frame register"
    // and "disconnected" with their details.
    QStringList m_Lines;
    // The time of the line with the same index in m_Lines. Both lists are cleared and appended
    // together by init and startServer; a test that indexes one by the other depends on that.
    QList<qint64> m_LineTimes;
    // Started once for the whole run, so single values mean nothing by themselves; the tests
    // compare differences.
    QElapsedTimer m_Clock;
};

void TestLink::initTestCase()
{
    // The argument tells whether LINK_TEST_LOG is set at all, whatever its value, even an empty
    // one.
    LogCapture::install(qEnvironmentVariableIsSet("LINK_TEST_LOG"));
    m_Clock.start();
}

void TestLink::cleanupTestCase()
{
    LogCapture::uninstall();
}

void TestLink::init()
{
    SKIP_IF_RUN_ELSEWHERE();
    LogCapture::clear();
    // The helpers wait until some line with a prefix exists. A line left from the previous test
    // would end such a wait at once.
    m_Lines.clear();
    m_LineTimes.clear();
    // Set again for each test because noSigningKey empties it.
    SignKey::set(Key);
    startServer();
}

// Runs after each test and so makes every one of them check the log too: neither the key nor a
// signature may appear in it, nor a warning from Qt about misuse of its objects.
void TestLink::cleanup()
{
    // Every signature the simulator sent, as digits and as the hex of their bytes: with the body, one
    // gives the key away.
    QStringList signatures;
    if (m_Server) {
        // Three spellings for each signature, since a log may show bytes as text or as hex. Digits
        // "12" would be looked for as "12", "31 32" and "3132".
        for (const QByteArray &signature : m_Server->signaturesSent())
            signatures << QString::fromLatin1(signature) << QString::fromLatin1(signature.toHex(' '))
                       << QString::fromLatin1(signature.toHex());
    }
    // The signatures had to be copied before this. Destroying the simulator ahead of reading the
    // log means that whatever is logged during its end is searched as well.
    m_Server.reset();
    const QStringList messages = LogCapture::lines();
    for (const QString &message : messages) {
        // The failure text leaves out the line that was found, since showing it would print the
        // key once more.
        QVERIFY2(!message.contains(QString::fromLatin1(Key)), "the signing key reached the debug output");
        for (const QString &signature : qAsConst(signatures))
            QVERIFY2(!message.contains(signature),
                qPrintable(QStringLiteral("a reply's signature was logged: ") + message));
        // Qt's own complaints about misuse of a socket or a timer.
        QVERIFY2(!message.startsWith(QLatin1String("QIODevice"))
                && !message.startsWith(QLatin1String("QAbstractSocket"))
                && !message.startsWith(QLatin1String("QObject"))
                && !message.startsWith(QLatin1String("QTimer")),
            qPrintable(message));
    }
}

// Makes a simulator on a free loopback port and records its event lines with their times. A failed
// QVERIFY here leaves just this function, but the test is marked as failed, and Qt Test does not
// run a test whose init failed.
void TestLink::startServer()
{
    m_Server.reset(new SimServer);
    m_Server->setSignKey(Key);
    connect(m_Server.get(), &SimServer::eventLine, this, [this](const QString &line) {
        m_Lines.append(line);
        m_LineTimes.append(m_Clock.elapsed());
    });
    QVERIFY(m_Server->listen(QHostAddress::LocalHost, 0));
}

// Matches the start of a line, not any part of it: "connected" does not find "disconnected" and
// "frame" does not find "bad-frame", but "frame" does find registrations, heartbeats and bindings
// alike.
QStringList TestLink::lines(const QString &prefix) const
{
    QStringList found;
    for (const QString &line : m_Lines) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

// Opens the link and waits until the simulator has read a registration. It looks through all of
// m_Lines, so it proves something only as the first connection of a test.
bool TestLink::connectedAndRegistered(TCPSocketHelper &helper)
{
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), m_Server->serverPort());
    // qWaitFor runs the event loop, which the simulator needs as much as the link does. A blocking
    // wait would stop both.
    return QTest::qWaitFor([this] { return !lines(QStringLiteral("frame register")).isEmpty(); }, 10000)
        && helper.isConnected();
}

// With `bindings` at 0 it returns as soon as the registration has been written. Otherwise it
// returns once the server has read all the bindings, which stay unanswered, as SilentServer does
// not reply to them.
bool TestLink::awaitingReplies(TCPSocketHelper &helper, SilentServer &server, int bindings)
{
    // Set up before the open, so that the signal cannot be missed.
    QSignalSpy registered(&helper, &TCPSocketHelper::registrationWritten);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
    if (!registered.wait(10000))
        return false;
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = "7996";
    for (int i = 0; i < bindings; ++i) {
        if (!helper.writeBinding(packet))
            return false;
    }
    // Counts bindings over all connections, so the server must not have received any before this
    // call.
    return QTest::qWaitFor([&] { return server.count(0x06) == bindings; }, 10000);
}

void TestLink::registersFirstOnEveryConnection()
{
    // The simulator now ends each connection after its first frame, which should be the
    // registration; the link then has to reconnect again and again.
    m_Server->setDropAfter(1);
    TCPSocketHelper helper;
    helper.setReconnectInterval(300);
    QSignalSpy closed(&helper, &TCPSocketHelper::TCPSocketIsDisconnected);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), m_Server->serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(lines(QStringLiteral("connected")).size() >= 3, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(lines(QStringLiteral("frame")).size() >= 3, 10000);

    // connected, frame register, disconnected, connected, frame register, ...
    int connections = 0;
    // Walks the recorded order instead of counting: the line after each "connected" must be the
    // registration, and the line before each later "connected" must be the loss of the previous
    // connection.
    for (int i = 0; i < m_Lines.size(); ++i) {
        if (!m_Lines.at(i).startsWith(QLatin1String("connected")))
            continue;
        ++connections;
        // The newest connection may have no line after it yet.
        if (i + 1 < m_Lines.size())
            QCOMPARE(
                m_Lines.at(i + 1), QStringLiteral("frame register {\"stationCode\":\"KV0001\"} sig=good"));
        if (connections > 1) {
            // The new attempt comes one reconnect interval after the loss.
            QVERIFY(m_Lines.at(i - 1).startsWith(QLatin1String("disconnected")));
            // The interval is 300 ms; 50 ms are allowed because both times are taken when the
            // simulator reports, not when the link's timer starts and ends.
            QVERIFY2(m_LineTimes.at(i) - m_LineTimes.at(i - 1) >= 250,
                qPrintable(QString::number(m_LineTimes.at(i) - m_LineTimes.at(i - 1))));
        }
    }
    // The two ends learn of a close at different moments, so the counts are compared until they
    // agree.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), lines(QStringLiteral("disconnected")).size(), 5000);
    // Each connection ended long before the first heartbeat was due, 2000 ms after it began.
    QVERIFY(lines(QStringLiteral("frame heartbeat")).isEmpty());
}

// Uses the default interval and the simulator's times: registration, then a heartbeat about 2 s
// later and the next about 2 s after that.
void TestLink::heartbeatEvery2000ms()
{
    TCPSocketHelper helper;
    QVERIFY(connectedAndRegistered(helper));
    qint64 registered = -1;
    for (int i = 0; i < m_Lines.size() && registered < 0; ++i) {
        if (m_Lines.at(i).startsWith(QLatin1String("frame register")))
            registered = m_LineTimes.at(i);
    }
    QTRY_VERIFY_WITH_TIMEOUT(lines(QStringLiteral("frame heartbeat")).size() >= 2, 15000);
    QList<qint64> beats;
    for (int i = 0; i < m_Lines.size(); ++i) {
        if (m_Lines.at(i).startsWith(QLatin1String("frame heartbeat"))) {
            QCOMPARE(m_Lines.at(i), QStringLiteral("frame heartbeat {\"pang\":\"1\"} sig=good"));
            beats.append(m_LineTimes.at(i));
        }
    }
    // The lower limits allow 200 ms of jitter on 2000 ms. The upper limit below is wide, 12 s
    // where about 4 s are expected, so that a busy machine does not fail the test.
    QVERIFY2(beats.at(0) - registered >= 1800, qPrintable(QString::number(beats.at(0) - registered)));
    QVERIFY2(beats.at(1) - beats.at(0) >= 1800, qPrintable(QString::number(beats.at(1) - beats.at(0))));
    QVERIFY(beats.at(1) - registered < 12000);
    // Answered heartbeats must not be counted as lost.
    QCOMPARE(helper.lossCount(), 0);
}

void TestLink::unansweredHeartbeats()
{
    m_Server->setIgnoreHeartbeats(true);
    TCPSocketHelper helper;
    // Short, so that nine ticks take well under a second; the silence limit stays at its default
    // and does not end the connection meanwhile.
    helper.setHeartBeatInterval(40);
    QSignalSpy unstable(&helper, &TCPSocketHelper::TCPSocketUnstable);
    QVERIFY(connectedAndRegistered(helper));
    QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("frame heartbeat")).size(), 1, 10000);
    // The count rises with each tick that finds the heartbeat still unanswered, even though no
    // further frame is sent.
    QTRY_VERIFY_WITH_TIMEOUT(helper.lossCount() >= 9, 20000);

    // One unanswered ping is not repeated; the count is logged from the seventh tick on.
    QCOMPARE(lines(QStringLiteral("frame heartbeat")).size(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("m_LossCount: 6")), 0);
    QCOMPARE(LogCapture::count(QStringLiteral("m_LossCount: 7")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("m_LossCount: 8")), 1);
    // Silence alone does not raise the signal. It comes with the answer that ends a long gap,
    // which is sent next.
    QCOMPARE(unstable.count(), 0);

    // Sent by hand, because the simulator is still set to ignore heartbeats. The answer also frees
    // the link to send its second heartbeat, which stays unanswered again.
    m_Server->sendToAll(frameFromServer(0x55, R"({"pang":"1"})"));
    QVERIFY(unstable.wait(10000));
    QVERIFY(LogCapture::count(QStringLiteral("TCPSocketUnstable!!!!!!!!!!!!!!!")) == 1);
    QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("frame heartbeat")).size(), 2, 10000);
    QVERIFY(helper.isConnected());
}

// Begins with nothing listening on the port, so the first attempts are refused, and then starts a
// server there. Of the failures only the first is logged, and success sets the count of failed
// attempts back to 0.
void TestLink::firstOpenRefusedThenRetried()
{
    const quint16 port = unusedPort();
    QVERIFY(port != 0);
    TCPSocketHelper helper;
    helper.setReconnectInterval(100);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), port);
    QTRY_VERIFY_WITH_TIMEOUT(helper.failedAttempts() >= 3, 15000);
    QVERIFY(!helper.isConnected());
    QCOMPARE(LogCapture::count(QStringLiteral("connection failed")), 1);

    // The simulator from init listens on another port; this one takes its place on the port the
    // link keeps trying.
    m_Server.reset(new SimServer);
    m_Server->setSignKey(Key);
    // Records the text alone, without a time, so m_LineTimes must not be indexed by m_Lines in
    // this test.
    connect(
        m_Server.get(), &SimServer::eventLine, this, [this](const QString &line) { m_Lines.append(line); });
    // The port was released by unusedPort and could have been taken since; the error text would
    // then say so.
    QVERIFY2(m_Server->listen(QHostAddress::LocalHost, port), qPrintable(m_Server->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!lines(QStringLiteral("frame register")).isEmpty(), 15000);
    QVERIFY(helper.isConnected());
    QCOMPARE(LogCapture::count(QStringLiteral("connected again after")), 1);
    QCOMPARE(helper.failedAttempts(), 0);
}

// Hours without a server: one attempt per interval, the first failure and a reminder now and then in the log.
void TestLink::serverDownForLongIsLoggedSparingly()
{
    const quint16 port = unusedPort();
    QVERIFY(port != 0);
    TCPSocketHelper helper;
    // At 5 ms an attempt, hundreds of failures fit into the test, while the reminder is due only
    // after 400 ms.
    helper.setReconnectInterval(5);
    helper.setFailureReminderInterval(400);
    // Connected before the open, so that the change to Connecting of the first attempt is counted
    // too.
    QSignalSpy phases(&helper, &TCPSocketHelper::phaseChanged);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), port);
    QTRY_VERIFY_WITH_TIMEOUT(helper.failedAttempts() >= 100, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(QStringLiteral("still not connected after")) >= 1, 10000);
    const int attempts = helper.failedAttempts();
    // A local count that hides the member function lines() from here on; this test does not need
    // that function.
    const int lines = LogCapture::lines().size();
    // Far fewer lines than attempts: nothing per attempt but the phase changes that are not logged either.
    QVERIFY2(lines < 20 + attempts / 20,
        qPrintable(QStringLiteral("%1 lines for %2 attempts").arg(lines).arg(attempts)));
    QCOMPARE(LogCapture::count(QStringLiteral("connection failed")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("Socket set Host and Port")), 1);
    // Each attempt is one Connecting and one BackingOff.
    QVERIFY(phases.count() >= 2 * attempts - 1);
}

// A listener whose accept queue is full drops further connection requests, so that a connect
// neither succeeds nor fails until the link gives up on it.
void TestLink::connectionAttemptTimesOut()
{
    FullBacklogListener listener;
    QVERIFY(listener.isReady());
    const quint16 port = listener.port();

    LinkTimings timings;
    timings.connectTimeoutMs = 600;
    // Long enough for the test to see BackingOff after the timeout before the next attempt changes
    // the phase again.
    timings.reconnectMs = 300;
    TCPSocketHelper helper(TCPSocketHelper::Role::Station, timings);
    QElapsedTimer clock;
    clock.start();
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), port);
    QSignalSpy phases(&helper, &TCPSocketHelper::phaseChanged);
    QTRY_VERIFY_WITH_TIMEOUT(
        LogCapture::count(QStringLiteral("connection failed: timed out after 600 ms")) == 1, 20000);
    // The clock was started before the open, so the elapsed time includes the whole attempt; 100
    // ms are allowed for timer inaccuracy.
    QVERIFY(clock.elapsed() >= timings.connectTimeoutMs - 100);
    QVERIFY(!helper.isConnected());
    QCOMPARE(helper.phase(), TCPSocketHelper::Phase::BackingOff);
    // The next attempt follows the reconnect interval.
    QTRY_VERIFY_WITH_TIMEOUT(helper.phase() == TCPSocketHelper::Phase::Connecting, 10000);
    // Still 1, because the second attempt has just begun and needs another 600 ms to time out.
    QCOMPARE(helper.failedAttempts(), 1);
}

// Shows how each role reports a binding that cannot be written: the station emits
// BindingNotWritten, the tool only logs.
void TestLink::bindingWithoutConnection()
{
    TCPSocketHelper station;
    QSignalSpy notWritten(&station, &TCPSocketHelper::BindingNotWritten);
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = "7996";
    station.Binding(packet);
    QCOMPARE(notWritten.count(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("数据写入服务器失败")), 1);

    // Also while a connection is still being set up.
    station.openTCPSocket(QStringLiteral("127.0.0.1"), m_Server->serverPort());
    // No event loop runs between the open and this call, so the connection cannot be ready yet.
    station.Binding(packet);
    QCOMPARE(notWritten.count(), 2);

    TCPSocketHelper tool(TCPSocketHelper::Role::Tool);
    QSignalSpy toolNotWritten(&tool, &TCPSocketHelper::BindingNotWritten);
    tool.Binding(QStringLiteral("7996"), QString::fromUtf8(Plate));
    QCOMPARE(LogCapture::count(QStringLiteral("发送绑定失败")), 1);
    QCOMPARE(toolNotWritten.count(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!lines(QStringLiteral("frame register")).isEmpty(), 10000);
    // The station does connect in the end, and the bindings it turned down earlier do not follow
    // the registration. A caller that wants one sent has to ask again.
    QVERIFY(lines(QStringLiteral("frame binding")).isEmpty());
}

void TestLink::bindingRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plate");
    QTest::addColumn<QByteArray>("vehicle");
    QTest::addColumn<bool>("refuse");
    // The whole line the simulator must print, so that a row checks the field names, their order
    // and the signature as well as the values.
    QTest::addColumn<QString>("line");

    QTest::newRow("accepted") << Plate << QByteArray("7996") << false
                              << QString::fromUtf8("frame binding {\"plateNum\":\"" + Plate
                                     + "\",\"vehicleId\":\"7996\"} sig=good");
    QTest::newRow("refused") << Plate << QByteArray("65535") << true
                             << QString::fromUtf8("frame binding {\"plateNum\":\"" + Plate
                                    + "\",\"vehicleId\":\"65535\"} sig=good");
    // The spaces must arrive unchanged, neither trimmed nor taken for an empty plate.
    QTest::newRow("plate of spaces")
        << QByteArray("   ") << QByteArray("0") << false
        << QStringLiteral("frame binding {\"plateNum\":\"   \",\"vehicleId\":\"0\"} sig=good");
}

void TestLink::bindingRoundTrip()
{
    QFETCH(QByteArray, plate);
    QFETCH(QByteArray, vehicle);
    QFETCH(bool, refuse);
    QFETCH(QString, line);

    m_Server->setRefuseBindings(refuse);
    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    QSignalSpy notWritten(&helper, &TCPSocketHelper::BindingNotWritten);
    QVERIFY(connectedAndRegistered(helper));
    PacketBinding packet;
    packet.plateNum = plate;
    packet.vehicleId = vehicle;
    helper.Binding(packet);
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(outcomes.count(), 1);
    // A refusal is an answer too: it arrives through ReturnBindingStatus with false, while
    // BindingNotWritten stays for bindings that never left.
    QCOMPARE(outcomes.at(0).at(0).toBool(), !refuse);
    QCOMPARE(lines(QStringLiteral("frame binding")), QStringList {line});
    QCOMPARE(notWritten.count(), 0);
}

void TestLink::heartbeatAndBindingReplyInOneWrite()
{
    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    SilentServer server;
    QVERIFY(awaitingReplies(helper, server, 1));
    // False is the state of a heartbeat that waits for its answer. Clearing it by hand means that
    // finding it true afterwards shows the first of the two frames was read.
    helper.setHeartBeatFlag(false);
    // Joined into one write, so that both frames can reach the link in a single read and have to
    // be taken apart there.
    server.sendToAll(frameFromServer(0x55, R"({"pang":"1"})") + frameFromServer(0x56, R"({"success":1})"));
    QVERIFY(outcomes.wait(10000));
    QVERIFY(helper.getHeartBeatFlag());
    QCOMPARE(outcomes.count(), 1);
    QCOMPARE(outcomes.at(0).at(0).toBool(), true);
}

void TestLink::bindingReplyInTwoPieces_data()
{
    QTest::addColumn<QByteArray>("body");
    // Number of bytes in the first piece. The frame has 54 bytes, 7 of header, 13 of body and 34
    // after it: 4 cuts through the length, 12 through the body, and 53 holds back just the last
    // end byte.
    QTest::addColumn<int>("split");
    QTest::addColumn<bool>("result");

    QTest::newRow("inside the header") << QByteArray(R"({"success":1})") << 4 << true;
    QTest::newRow("inside the body") << QByteArray(R"({"success":1})") << 12 << true;
    QTest::newRow("before the last byte") << QByteArray(R"({"success":1})") << 53 << true;
    QTest::newRow("refusal") << QByteArray(R"({"success":0})") << 12 << false;
}

void TestLink::bindingReplyInTwoPieces()
{
    QFETCH(QByteArray, body);
    QFETCH(int, split);
    QFETCH(bool, result);

    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    SilentServer server;
    // Two bindings wait although one reply is sent. If a piece were taken for a reply of its own,
    // the second binding would be credited with it and the count at the end would show it.
    QVERIFY(awaitingReplies(helper, server, 2));
    const QByteArray frame = frameFromServer(0x56, body);
    QVERIFY(split < frame.size());
    server.sendToAll(frame.left(split));
    // The pause makes the pieces arrive as separate reads. With the server as context, the timer
    // is dropped if the server goes first, so the captured reference stays valid.
    QTimer::singleShot(20, &server, [&server, frame, split] { server.sendToAll(frame.mid(split)); });
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(outcomes.at(0).at(0).toBool(), result);

    // Anything the pieces could still cause would come before this answer.
    helper.setHeartBeatFlag(false);
    server.sendToAll(frameFromServer(0x55, R"({"pang":"1"})"));
    QTRY_VERIFY_WITH_TIMEOUT(helper.getHeartBeatFlag(), 10000);
    QCOMPARE(outcomes.count(), 1);
}

// Unchecked, a server that writes too large a length is read as before, at once.
void TestLink::overstatedLengthStillRead()
{
    TCPSocketHelper helper;
    helper.setReplySignatureChecked(false);
    // Far longer than the test, so no heartbeat of the link's own changes the flag that is checked
    // at the end.
    helper.setHeartBeatInterval(60000);
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    SilentServer server;
    // Two bindings, one for each of the two overstated replies; a reply without a binding in
    // flight would be a protocol fault.
    QVERIFY(awaitingReplies(helper, server, 2));
    QByteArray careless = frameFromServer(0x56, R"({"success":1})");
    // Bytes 3 to 6 are the length, little-endian: 64 00 00 00 says 100 where the body has 13. By
    // that figure the frame would have 141 bytes, but only 54 ever come.
    careless.replace(3, 4, QByteArray::fromHex("64000000"));
    server.sendToAll(careless);
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(outcomes.at(0).at(0).toBool(), true);

    // Nor does it hold back the reply after it.
    helper.setHeartBeatFlag(false);
    server.sendToAll(careless);
    QTimer::singleShot(
        20, &server, [&server] { server.sendToAll(frameFromServer(0x55, R"({"pang":"1"})")); });
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(outcomes.at(1).at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(helper.getHeartBeatFlag(), 10000);
}

// Unchecked, a reply cut short is read as it is once the wait for its rest is over.
void TestLink::truncatedReplyReadAfterTheWait()
{
    TCPSocketHelper helper;
    helper.setReplySignatureChecked(false);
    helper.setHeartBeatInterval(60000);
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    SilentServer server;
    QVERIFY(awaitingReplies(helper, server, 2));
    QElapsedTimer clock;
    clock.start();
    // 20 bytes are the header of 7 and the complete body of 13; the signature and the end bytes
    // are missing, so the reply cannot be recognised as finished.
    server.sendToAll(frameFromServer(0x56, R"({"success":1})").left(20));
    QVERIFY(outcomes.wait(15000));
    // The reply must not be read before the assembler's waiting time is over; 500 ms are allowed
    // for inaccuracy.
    QVERIFY(clock.elapsed() >= FrameAssembler::DefaultStaleMs - 500);
    QCOMPARE(outcomes.at(0).at(0).toBool(), true);

    // Whole frames are read at once again afterwards.
    server.sendToAll(frameFromServer(0x56, R"({"success":0})"));
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(outcomes.at(1).at(0).toBool(), false);
}

// Unchecked, junk is read through and the connection stays; checked, it would be dropped at once.
void TestLink::floodOfRandomBytes()
{
    TCPSocketHelper helper;
    helper.setReplySignatureChecked(false);
    helper.setHeartBeatInterval(200);
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    QVERIFY(connectedAndRegistered(helper));

    QByteArray junk(1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same megabyte on each run, so a failure can be repeated.
    QRandomGenerator random(4711);
    for (char &c : junk)
        c = char(random.bounded(256));
    m_Server->sendToAll(junk);
    const int beatsBefore = lines(QStringLiteral("frame heartbeat")).size();
    // A heartbeat left unanswered is not repeated, so further ones show that the link still reads
    // and goes on after the junk.
    QTRY_VERIFY_WITH_TIMEOUT(lines(QStringLiteral("frame heartbeat")).size() >= beatsBefore + 3, 30000);

    // Random bytes may happen to read as binding replies. What they caused is thrown away before
    // the real binding is sent.
    outcomes.clear();
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = "1";
    helper.Binding(packet);
    // Looks at the last outcome and not at their number, since leftovers of the junk could still
    // add one.
    QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty() && outcomes.last().at(0).toBool(), 10000);
    QVERIFY(helper.isConnected());
    QCOMPARE(lines(QStringLiteral("frame binding")).size(), 1);
}

void TestLink::forgedHeartbeatReplies_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("checked") << true;
    QTest::newRow("unchecked") << false;
}

// Heartbeat answers signed with zeros: checked, each connection is dropped at its first one and the
// fault stays; unchecked, the link stays up on them as before.
void TestLink::forgedHeartbeatReplies()
{
    QFETCH(bool, checked);
    SilentServer server;
    TCPSocketHelper helper;
    helper.setReplySignatureChecked(checked);
    helper.setHeartBeatInterval(100);
    helper.setReconnectInterval(100);
    QSignalSpy rejected(&helper, &TCPSocketHelper::replyRejected);
    QSignalSpy answered(&helper, &TCPSocketHelper::heartbeatAnswered);
    // No bindings: this just connects and waits for the registration.
    QVERIFY(awaitingReplies(helper, server, 0));
    QByteArray forged = frameFromServer(0x55, R"({"pang":"1"})");
    // The signature starts after the 7-byte header and the 12-byte body, at offset 19, and is 32
    // digits long. Length and end bytes stay right, so the signature is the one thing wrong.
    forged.replace(7 + 12, 32, QByteArray(32, '0'));
    for (int round = 0; round < 3; ++round) {
        // Waits for a heartbeat that is out and unanswered. In the checked case this is on a new
        // connection in each round after the first, as the previous one was dropped.
        QTRY_VERIFY_WITH_TIMEOUT(helper.isConnected() && !helper.getHeartBeatFlag(), 5000);
        server.sendToAll(forged);
        if (checked)
            QTRY_COMPARE_WITH_TIMEOUT(rejected.count(), round + 1, 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(answered.count(), round + 1, 5000);
    }
    QCOMPARE(helper.replySignatureBad(), checked);
    QCOMPARE(helper.rejectedReplies(), checked ? 3 : 0);
    // Checked, three drops make three reconnects, four connections in all; unchecked, the first
    // one lasts.
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), checked ? 4 : 1, 5000);
    QCOMPARE(answered.isEmpty(), checked);
    QCOMPARE(LogCapture::count(QStringLiteral("reply signature does not match (signature): op 0x55")),
        checked ? 3 : 0);
    if (!checked)
        return;
    // A correctly signed answer ends the fault.
    QSignalSpy state(&helper, &TCPSocketHelper::replySignatureStateChanged);
    QTRY_VERIFY_WITH_TIMEOUT(helper.isConnected() && !helper.getHeartBeatFlag(), 5000);
    server.sendToAll(frameFromServer(0x55, R"({"pang":"1"})"));
    QVERIFY(state.wait(5000));
    QCOMPARE(state.at(0).at(0).toBool(), false);
    QVERIFY(!helper.replySignatureBad());
}

// The station's own figures against the simulator spoiling every second reply: heartbeat answered at
// 2 s, the spoilt answer at 4 s drops the connection, the next one 2 s later registers, and its first
// answer (correct) clears the fault.
void TestLink::badSignatureAtRealFigures()
{
    // Replies are counted across connections: the second, at about 4 s, is spoilt, and the third,
    // the first on the new connection, is correct again.
    m_Server->setBadReplySignatureEvery(2);
    TCPSocketHelper helper;
    QSignalSpy rejected(&helper, &TCPSocketHelper::replyRejected);
    QSignalSpy state(&helper, &TCPSocketHelper::replySignatureStateChanged);
    QVERIFY(connectedAndRegistered(helper));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rejected.wait(10000));
    // Two heartbeat intervals are about 4000 ms; 500 ms are allowed because the clock starts only
    // when the registration has been seen.
    QVERIFY2(clock.elapsed() >= 3500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(helper.phase(), TCPSocketHelper::Phase::BackingOff);
    QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("frame register")).size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, 5000);
    QCOMPARE(state.at(0).at(0).toBool(), true);
    QCOMPARE(state.at(1).at(0).toBool(), false);
    QCOMPARE(lines(QStringLiteral("bad-signature")).size(), 1);
    QCOMPARE(rejected.count(), 1);
}

// The tool role differs from the station in three ways that are checked here: it does not register
// by itself, it takes a binding as two strings with the vehicle first, and it reports the outcome
// in the log instead of through ReturnBindingStatus.
void TestLink::toolRole()
{
    TCPSocketHelper tool(TCPSocketHelper::Role::Tool);
    QSignalSpy outcomes(&tool, &TCPSocketHelper::ReturnBindingStatus);
    QSignalSpy closed(&tool, &TCPSocketHelper::TCPSocketIsDisconnected);
    tool.setServer(QStringLiteral("127.0.0.1"), m_Server->serverPort());
    tool.openTCPSocket();
    QTRY_VERIFY_WITH_TIMEOUT(tool.isConnected(), 10000);
    tool.Binding(QStringLiteral("7996"), QString::fromUtf8(Plate));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(QStringLiteral("绑定成功")) == 1, 10000);
    // No registration went out before the binding.
    QCOMPARE(lines(QStringLiteral("frame")),
        QStringList {QString::fromUtf8(
            "frame binding {\"plateNum\":\"" + Plate + "\",\"vehicleId\":\"7996\"} sig=good")});
    QCOMPARE(outcomes.count(), 0);

    // The tool's Register action: open again, then register; the old connection ends.
    tool.openTCPSocket();
    // Called with no event loop run since the open. The registration must still arrive, as the
    // first frame of the new connection.
    tool.Register();
    // Read at once, without a wait: the end of the old connection has to be reported from inside
    // these calls.
    QCOMPARE(closed.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("frame")).size(), 2, 10000);
    QCOMPARE(lines(QStringLiteral("frame")).at(1),
        QStringLiteral("frame register {\"stationCode\":\"KV0001\"} sig=good"));
    QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("connected")).size(), 2, 10000);
    QVERIFY(tool.isConnected());
}

void TestLink::noSigningKey()
{
    // Without a key no frame can be signed, so none may be sent. The connection itself is made and
    // stays; init sets the key again for the next test.
    SignKey::set(QByteArray());
    TCPSocketHelper helper;
    helper.setHeartBeatInterval(50);
    QSignalSpy notWritten(&helper, &TCPSocketHelper::BindingNotWritten);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), m_Server->serverPort());
    // Several ticks have passed by then, so the counts of 1 below show that a failure which
    // repeats is logged once.
    QTRY_VERIFY_WITH_TIMEOUT(helper.lossCount() >= 3, 10000);
    QCOMPARE(LogCapture::count(QStringLiteral("发送注册失败")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("发送心跳数据失败")), 1);
    helper.Binding(PacketBinding());
    QCOMPARE(notWritten.count(), 1);
    // Registration, heartbeat and binding all failed for want of the key, yet the reason is given
    // a single time.
    QCOMPARE(LogCapture::count(QStringLiteral("signing key (SignKey) is not configured")), 1);
    QVERIFY(lines(QStringLiteral("frame")).isEmpty());
    QCOMPARE(lines(QStringLiteral("connected")).size(), 1);
}

void TestLink::silentConnectionGivenUp_data()
{
    // Milliseconds from the first registration until the server starts to answer, or -1 for never.
    // Against the limit of 1000 ms, 450 comes in time and 1400 after the drop.
    QTest::addColumn<int>("answerAfterMs");
    QTest::addColumn<bool>("kept");
    QTest::newRow("never answers") << -1 << false;
    QTest::newRow("answers again in time") << 450 << true;
    QTest::newRow("answers too late") << 1400 << false;
}

// Scaled: heartbeat 100 ms, limit 1000 ms. A connection that brings nothing for the limit is dropped
// and made anew, registration first; one that is answered again before it keeps going.
void TestLink::silentConnectionGivenUp()
{
    QFETCH(int, answerAfterMs);
    QFETCH(bool, kept);
    SilentServer server;
    TCPSocketHelper helper;
    helper.setHeartBeatInterval(100);
    helper.setReconnectInterval(100);
    helper.setSilenceLimit(1000);
    QSignalSpy unstable(&helper, &TCPSocketHelper::TCPSocketUnstable);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.count(0x00), 1, 10000);
    if (answerAfterMs >= 0) {
        // The server as context cancels the timer when the test ends first, as it may in the row
        // with 1400 ms.
        QTimer::singleShot(answerAfterMs, &server, [&server] {
            // Both steps are needed. The link does not repeat an unanswered heartbeat, so the
            // waiting one has to be answered by hand before another comes that can be answered
            // automatically.
            server.setAnswering(true);
            server.sendToAll(frameFromServer(0x55, R"({"pang":"1"})"));
        });
    }
    if (kept) {
        QVERIFY(unstable.wait(5000));
        // Three limits long the first connection stays: 40 heartbeats on it, 100 ms apart
        // (a dropped connection ends the wait at once).
        QTRY_VERIFY_WITH_TIMEOUT(server.count(0x05, 0) >= 40 || server.connections() > 1, 15000);
        QCOMPARE(server.connections(), 1);
        QVERIFY(helper.isConnected());
        QVERIFY(server.count(0x05, 0) >= 20);
        QCOMPARE(LogCapture::count(QStringLiteral("no reply of any kind")), 0);
        return;
    }
    // The second connection must also have registered; being accepted is not enough.
    QTRY_VERIFY_WITH_TIMEOUT(server.connections() == 2 && server.count(0x00, 1) == 1, 5000);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("dropping the connection: no reply of any kind from the server for 1000 ms")),
        1);
    // The registration is the first frame of the new connection.
    for (const SilentServer::Seen &f : server.frames()) {
        if (f.connection == 1) {
            QCOMPARE(f.opCode, quint8(0x00));
            break;
        }
    }
    // Until then the loss count went on as before.
    QVERIFY(LogCapture::count(QStringLiteral("m_LossCount:")) >= 1);
    // The old connection must be closed at the server's end as well, leaving the new one alone.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, 5000);
}

// The real figures, both cases side by side: 20 s of silence end the connection (a new one with its
// registration within 25 s); 9 s of silence and then answers keep it.
void TestLink::silentConnectionAtRealFigures()
{
    // Two pairs run at the same time, so the test takes about 25 s instead of the sum of both
    // cases.
    SilentServer dead;
    SilentServer slow;
    TCPSocketHelper toDead;
    TCPSocketHelper toSlow;
    QElapsedTimer clock;
    clock.start();
    toDead.openTCPSocket(QStringLiteral("127.0.0.1"), dead.port());
    toSlow.openTCPSocket(QStringLiteral("127.0.0.1"), slow.port());
    QTRY_VERIFY_WITH_TIMEOUT(dead.count(0x00) == 1 && slow.count(0x00) == 1, 10000);
    QTimer::singleShot(9000, &slow, [&slow] {
        // Answers from here on; the heartbeat that has waited since the start is answered by the
        // next line.
        slow.setAnswering(true);
        slow.sendToAll(frameFromServer(0x55, R"({"pang":"1"})"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(dead.count(0x00, 1) == 1, 26000);
    qInfo("new connection registered %lld ms after the first", clock.elapsed());
    // Counted from before the open, so at least the 20 s limit has to pass; 500 ms are allowed for
    // inaccuracy.
    QVERIFY(clock.elapsed() >= LinkTimings::DefaultSilenceLimitMs - 500);
    // 25 s after the start the slow one still has its first connection, with heartbeats answered
    // (a second connection ends the wait at once).
    QTRY_VERIFY_WITH_TIMEOUT(slow.connections() > 1 || clock.hasExpired(25000), 30000);
    QCOMPARE(slow.connections(), 1);
    QVERIFY(toSlow.isConnected());
    // Between 9 s and 25 s there is room for about eight heartbeats at 2 s each. Six leaves some
    // margin, and a link that had stopped after one would not reach it.
    QVERIFY(slow.count(0x05) >= 6);
}

// dropConnection ends a working connection at the caller's wish. The phase changes at once, and
// the usual reconnect with its registration follows after the interval.
void TestLink::droppedOnPurpose()
{
    SilentServer server;
    server.setAnswering(true);
    TCPSocketHelper helper;
    helper.setReconnectInterval(200);
    QSignalSpy phases(&helper, &TCPSocketHelper::phaseChanged);
    QSignalSpy registered(&helper, &TCPSocketHelper::registrationWritten);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(registered.wait(10000));
    // The socket is found as a child of the link, which gives no other access to it here. It has
    // to be looked up after connecting, when the options have been set.
    auto *socket = helper.findChild<QTcpSocket *>();
    QVERIFY(socket);
    QCOMPARE(socket->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);

    // Forgets the changes of the first connection, so that the list compared below starts with the
    // drop.
    phases.clear();
    helper.dropConnection(QStringLiteral("reply overdue"));
    QCOMPARE(helper.phase(), TCPSocketHelper::Phase::BackingOff);
    QVERIFY(!helper.isConnected());
    QVERIFY(registered.wait(10000));
    QCOMPARE(registered.count(), 2);
    QList<TCPSocketHelper::Phase> seen;
    for (const auto &args : qAsConst(phases))
        seen << args.at(0).value<TCPSocketHelper::Phase>();
    QCOMPARE(seen,
        (QList<TCPSocketHelper::Phase> {TCPSocketHelper::Phase::BackingOff,
            TCPSocketHelper::Phase::Connecting, TCPSocketHelper::Phase::Connected}));
    QCOMPARE(LogCapture::count(QStringLiteral("dropping the connection: reply overdue")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.count(0x00, 1), 1, 10000);
    QCOMPARE(server.connections(), 2);
    // Once dropped, there is nothing to drop until the next connection.
    helper.dropConnection(QStringLiteral("again"));
    // No event loop runs between these two calls, so the second finds no connection and must not
    // log anything.
    helper.dropConnection(QStringLiteral("and again"));
    QCOMPARE(LogCapture::count(QStringLiteral("dropping the connection: again")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("dropping the connection: and again")), 0);
}

// writeBinding returns whether the frame was accepted for sending; bindingWritten follows once it
// has left. Without a finished connection the frame is turned down and not queued.
void TestLink::writesReportedWhenTheyLeave()
{
    SilentServer server;
    TCPSocketHelper helper;
    QSignalSpy registered(&helper, &TCPSocketHelper::registrationWritten);
    QSignalSpy written(&helper, &TCPSocketHelper::bindingWritten);
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = "7996";
    QVERIFY(!helper.writeBinding(packet));
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(!helper.writeBinding(packet));
    QVERIFY(registered.wait(10000));
    QCOMPARE(written.count(), 0);
    QVERIFY(helper.writeBinding(packet));
    QVERIFY(helper.writeBinding(packet));
    // Reported later, not from inside the write.
    QCOMPARE(written.count(), 0);
    // Both count as awaiting a reply from the moment they are accepted, before either is reported
    // as written.
    QCOMPARE(helper.bindingsAwaitingReply(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.count(0x06), 2, 10000);
    QCOMPARE(registered.count(), 1);
}

// The figures the station runs with, as docs/link.md gives them.
void TestLink::productionTimings()
{
    // Checks the defaults as literal numbers, so changing one of them means changing this test and
    // the document it follows.
    const LinkTimings timings;
    QCOMPARE(timings.connectTimeoutMs, 5000);
    QCOMPARE(timings.reconnectMs, 2000);
    QCOMPARE(timings.heartbeatMs, 2000);
    QCOMPARE(timings.silenceLimitMs, 20000);
    QCOMPARE(timings.replyTimeoutMs, 10000);
    QCOMPARE(timings.idleCheckMs, 5000);
    QCOMPARE(timings.failureReminderMs, 600000);
    QCOMPARE(timings.writeRetryMs, 1000);
    QCOMPARE(timings.writeRetryMaxMs, 30000);
    // A link built without timings runs at these.
    TCPSocketHelper helper;
    QCOMPARE(helper.timings().heartbeatMs, 2000);
    QCOMPARE(helper.timings().silenceLimitMs, 20000);
}

void TestLink::bindingReplyFault_data()
{
    // Bindings sent and not yet answered. Each row sends one reply more than that, the smallest
    // excess there can be.
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<int>("replies");
    QTest::newRow("no binding in flight") << 0 << 1;
    QTest::newRow("second reply for the one in flight") << 1 << 2;
    QTest::newRow("three replies for two") << 2 << 3;
}

// A binding reply that no frame of the connection can have caused: no reply of that read is credited,
// the fault is logged once with the frame, and the connection is made anew, registration first.
void TestLink::bindingReplyFault()
{
    QFETCH(int, inFlight);
    QFETCH(int, replies);
    SilentServer server;
    server.setAnswering(true);
    TCPSocketHelper helper;
    helper.setReconnectInterval(100);
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    QSignalSpy faults(&helper, &TCPSocketHelper::bindingReplyFault);
    QSignalSpy written(&helper, &TCPSocketHelper::bindingWritten);
    QVERIFY(awaitingReplies(helper, server, inFlight));
    // A reply can be credited only to a frame that has left, so the replies are held until all of
    // them are reported as written.
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), inFlight, 5000);
    QByteArray bytes;
    // Bodies alternate, success first: three replies carry 1, 0 and 1. All go out in one write so
    // that they can be read together.
    for (int i = 0; i < replies; ++i)
        bytes += frameFromServer(0x56, i % 2 ? R"({"success":0})" : R"({"success":1})");
    server.sendToAll(bytes);
    QVERIFY(faults.wait(5000));
    QCOMPARE(faults.count(), 1);
    // Not even the replies that had a binding waiting are passed on: with one reply too many, it
    // is unclear which of them belongs to it.
    QCOMPARE(outcomes.count(), 0);
    QCOMPARE(LogCapture::count(QStringLiteral("protocol fault (")), 1);
    QVERIFY(LogCapture::contains(QStringLiteral("dropping the connection: protocol fault")));
    QTRY_COMPARE_WITH_TIMEOUT(server.count(0x00, 1), 1, 5000);
    QCOMPARE(helper.bindingsAwaitingReply(), 0);
    // Nothing of the old connection is owed on the new one.
    server.sendToAll(frameFromServer(0x56, R"({"success":1})"));
    QTRY_COMPARE_WITH_TIMEOUT(faults.count(), 2, 5000);
    QCOMPARE(outcomes.count(), 0);
}

// Replies are credited to the frames that had left when they were read, in order; a frame written
// by a receiver of a reply, inside the handling of that read, is never credited with the next reply
// of the same read.
void TestLink::replyCreditedOnlyToFramesThatLeft()
{
    SilentServer server;
    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    QSignalSpy faults(&helper, &TCPSocketHelper::bindingReplyFault);
    QSignalSpy written(&helper, &TCPSocketHelper::bindingWritten);
    QVERIFY(awaitingReplies(helper, server, 2));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 5000);
    // Different results in one write, so that a mix-up of the order would show.
    server.sendToAll(frameFromServer(0x56, R"({"success":1})") + frameFromServer(0x56, R"({"success":0})"));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 2, 5000);
    QCOMPARE(outcomes.at(0).at(0).toBool(), true);
    QCOMPARE(outcomes.at(1).at(0).toBool(), false);
    QCOMPARE(faults.count(), 0);

    // A careless receiver writes the next binding at once, from inside the link's handling.
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = "7996";
    QVERIFY(helper.writeBinding(packet));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 3, 5000);
    bool wroteInside = false;
    // Would write another binding from within the signal. If the first reply were delivered, the
    // second could then be credited to a frame sent only after it had arrived.
    connect(&helper, &TCPSocketHelper::ReturnBindingStatus, this,
        [&] { wroteInside = helper.writeBinding(packet); });
    server.sendToAll(frameFromServer(0x56, R"({"success":1})") + frameFromServer(0x56, R"({"success":0})"));
    QVERIFY(faults.wait(5000));
    // One binding was in flight for two replies, so the whole read is refused before a receiver is
    // called. The count stays at the 2 from before, which also shows that the lambda did not run.
    QCOMPARE(outcomes.count(), 2);
    QVERIFY(!wroteInside);
    QCOMPARE(helper.phase(), TCPSocketHelper::Phase::BackingOff);
}

void TestLink::leadingZerosReadAsDecimal_data()
{
    QTest::addColumn<QString>("typed");
    // The address without leading zeros, or empty where the input must be rejected. A part of four
    // digits, as in 0127, is rejected even though its value would fit.
    QTest::addColumn<QString>("canonical");
    QTest::newRow("plain") << "127.0.0.10"
                           << "127.0.0.10";
    QTest::newRow("leading zeros") << "127.000.000.010"
                                   << "127.0.0.10";
    QTest::newRow("octal-looking") << "0127.0.0.1"
                                   << "";
    QTest::newRow("three parts") << "127.0.10"
                                 << "";
    QTest::newRow("host name") << "localhost"
                               << "";
    QTest::newRow("part over 255") << "127.0.0.256"
                                   << "";
}

// "010" is ten, as the technician typed it, not eight as the system's parsers read it.
void TestLink::leadingZerosReadAsDecimal()
{
    QFETCH(QString, typed);
    QFETCH(QString, canonical);
    QCOMPARE(IPv4Address::canonical(typed), canonical);
    QCOMPARE(IPv4Address::isComplete(typed), !canonical.isEmpty());
    if (canonical.isEmpty())
        return;
    SilentServer server {QHostAddress(canonical)};
    QVERIFY(server.port() != 0);
    TCPSocketHelper helper;
    helper.openTCPSocket(typed, server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.count(0x00), 1, 10000);
}

void TestLink::simServerChecksFrames_data()
{
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QStringList>("expected");
    // Code of the expected answer, or -1 when the simulator must stay silent.
    QTest::addColumn<int>("replyCode");

    const QByteArray beat = SimServer::buildFrame(0x05, R"({"pang":"1"})", Key);
    const QByteArray bind = SimServer::buildFrame(0x06, R"({"plateNum":"A","vehicleId":"1"})", Key);
    QTest::newRow("heartbeat") << QByteArrayList {beat}
                               << QStringList {"frame heartbeat {\"pang\":\"1\"} sig=good"} << 0x55;
    // The first 9 bytes are the header and two bytes of the body, so the simulator has to keep
    // them until the rest comes.
    QTest::newRow("binding in two writes")
        << QByteArrayList {bind.left(9), bind.mid(9)}
        << QStringList {"frame binding {\"plateNum\":\"A\",\"vehicleId\":\"1\"} sig=good"} << 0x56;
    QTest::newRow("wrong key, no answer")
        << QByteArrayList {SimServer::buildFrame(0x05, R"({"pang":"1"})", "000000")}
        << QStringList {"frame heartbeat {\"pang\":\"1\"} sig=bad"} << -1;
    QTest::newRow("unknown code") << QByteArrayList {SimServer::buildFrame(0x07, "{}", Key)}
                                  << QStringList {"frame 0x07 {} sig=good"} << -1;
    QTest::newRow("garbage, then a frame") << QByteArrayList {"xyz" + beat}
                                           << QStringList {"bad-frame no start bytes, 3 bytes skipped",
                                                  "frame heartbeat {\"pang\":\"1\"} sig=good"}
                                           << 0x55;
    // 01 00 01 00 is 65537 in little-endian. The frame is refused by its header alone: the two
    // start bytes are passed over, the other 5 bytes are skipped as garbage, and the heartbeat
    // behind them is still found.
    QTest::newRow("oversize length") << QByteArrayList {QByteArray::fromHex("aaaa0501000100") + beat}
                                     << QStringList {"bad-frame length 65537 too large",
                                            "bad-frame no start bytes, 5 bytes skipped",
                                            "frame heartbeat {\"pang\":\"1\"} sig=good"}
                                     << 0x55;
    // The signature is right, but the body cannot be parsed; the line is then a "bad-frame" and no
    // reply is sent.
    QTest::newRow("body not JSON") << QByteArrayList {SimServer::buildFrame(0x06, "{plateNum", Key)}
                                   << QStringList {"bad-frame binding body is not JSON: {plateNum"} << -1;
}

void TestLink::simServerChecksFrames()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(QStringList, expected);
    QFETCH(int, replyCode);

    // A plain socket instead of the link, since these rows need frames that the link would not
    // send.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_Server->serverPort());
    QVERIFY(client.waitForConnected(10000));
    // waitForConnected does not run the event loop, and the simulator accepts the client only
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("connected")).size(), 1, 10000);
    for (const QByteArray &bytes : qAsConst(writes)) {
        client.write(bytes);
        QVERIFY(client.waitForBytesWritten(10000));
    }
    // A heartbeat of a second client shows that all writes of the first were handled.
    QTcpSocket marker;
    marker.connectToHost(QHostAddress::LocalHost, m_Server->serverPort());
    QVERIFY(marker.waitForConnected(10000));
    // The body marks this frame's line, so that the loop below can leave it out of the comparison.
    marker.write(SimServer::buildFrame(0x05, R"({"marker":1})", Key));
    QTRY_VERIFY_WITH_TIMEOUT(!lines(QStringLiteral("frame heartbeat {\"marker\"")).isEmpty(), 10000);
    QStringList got;
    for (const QString &line : qAsConst(m_Lines)) {
        if ((line.startsWith(QLatin1String("frame")) || line.startsWith(QLatin1String("bad-frame")))
            && !line.contains(QLatin1String("marker")))
            got.append(line);
    }
    QCOMPARE(got, expected);

    if (replyCode >= 0) {
        // 41 bytes are the least a frame can have, with an empty body.
        QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() >= 41, 10000);
        const QByteArray answer = client.readAll();
        QCOMPARE(int(uchar(answer.at(2))), replyCode);
        QVERIFY(
            answer.startsWith(QByteArray::fromHex("aaaa")) && answer.endsWith(QByteArray::fromHex("eeee")));
    } else {
        // The marker's answer came, so an answer to the first client would have too.
        QTRY_VERIFY_WITH_TIMEOUT(marker.bytesAvailable() >= 41, 10000);
        QCOMPARE(client.bytesAvailable(), qint64(0));
    }
}

// Runs the simulator as its own program and checks what it prints, as a person or script reading
// its output would see it.
void TestLink::simServerProgram()
{
    const QString program = qEnvironmentVariable("STATION_BIN_DIR") + QStringLiteral("/stationsim");
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QProcess process;
    // Port 0 again: the program picks a free port and names it in its first line, which is read
    // further down.
    process.start(program,
        {QStringLiteral("server"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
            QStringLiteral("--sign-key"), QString::fromLatin1(Key), QStringLiteral("--refuse-bindings")});
    QVERIFY(process.waitForStarted(10000));
    QByteArray output;
    // Evaluated again at each try, so it appends to what came before. A line that arrives in parts
    // is put together this way.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains('\n'), 10000);
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)\n"))
            .match(QString::fromUtf8(output));
    QVERIFY2(listening.hasMatch(), output.constData());

    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    helper.openTCPSocket(QStringLiteral("127.0.0.1"), listening.captured(1).toLong());
    QTRY_VERIFY_WITH_TIMEOUT(helper.isConnected(), 10000);
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = "7996";
    helper.Binding(packet);
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(outcomes.at(0).at(0).toBool(), false);

    // Four lines are needed: listening, connected, register and binding. A heartbeat may add more
    // later, which the fixed indexes below do not mind.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).count('\n') >= 4, 10000);
    const QStringList got = QString::fromUtf8(output).split(QLatin1Char('\n'));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^connected 127\\.0\\.0\\.1:\\d+$")).match(got.at(1)).hasMatch(),
        qPrintable(got.at(1)));
    QCOMPARE(got.at(2), QStringLiteral("frame register {\"stationCode\":\"KV0001\"} sig=good"));
    QCOMPARE(got.at(3),
        QString::fromUtf8("frame binding {\"plateNum\":\"" + Plate + "\",\"vehicleId\":\"7996\"} sig=good"));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void TestLink::simServerReplyOptions_data()
{
    QTest::addColumn<bool>("ignoreBindings");
    QTest::addColumn<int>("delay");
    // The codes of the expected replies in order, one byte each: 55 for a heartbeat, 56 for a
    // binding.
    QTest::addColumn<QByteArray>("codes");
    QTest::newRow("at once") << false << 0 << QByteArray::fromHex("555655");
    QTest::newRow("bindings ignored") << true << 0 << QByteArray::fromHex("5555");
    QTest::newRow("delayed, in order") << false << 300 << QByteArray::fromHex("555655");
    QTest::newRow("delayed, bindings ignored") << true << 300 << QByteArray::fromHex("5555");
}

// Heartbeat, binding, heartbeat in one write: the replies come in that order, each `delay` ms late
// at the least; a binding reply that should not be there would come before the last heartbeat's.
void TestLink::simServerReplyOptions()
{
    QFETCH(bool, ignoreBindings);
    QFETCH(int, delay);
    QFETCH(QByteArray, codes);
    m_Server->setIgnoreBindings(ignoreBindings);
    m_Server->setReplyDelay(delay);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_Server->serverPort());
    QVERIFY(client.waitForConnected(10000));
    const QByteArray beat = SimServer::buildFrame(0x05, R"({"pang":"1"})", Key);
    const QByteArray bind = SimServer::buildFrame(0x06, R"({"plateNum":"A","vehicleId":"1"})", Key);
    QElapsedTimer clock;
    clock.start();
    client.write(beat + bind + beat);
    QByteArray received;
    qint64 firstAfter = -1;
    QByteArray got;
    // The lambda keeps its leftovers in the variables outside, so each try continues where the
    // last one stopped, and calling it again after success does no harm.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            received += client.readAll();
            if (firstAfter < 0 && !received.isEmpty())
                firstAfter = clock.elapsed();
            while (received.size() >= 41) {
                // The two low bytes of the length are enough here, as the bodies are short.
                const int length = int(uchar(received.at(3))) | int(uchar(received.at(4))) << 8;
                if (received.size() < 41 + length)
                    break;
                got.append(received.at(2));
                received.remove(0, 41 + length);
            }
            return got.size() >= codes.size();
        }(),
        10000);
    QCOMPARE(got.toHex(), codes.toHex());
    // 5 ms are allowed for timer inaccuracy. With a delay of 0 the check passes by itself.
    QVERIFY2(firstAfter >= delay - 5, qPrintable(QString::number(firstAfter)));
    // A binding that gets no reply is still read and reported, so the line is expected in all
    // rows.
    QCOMPARE(lines(QStringLiteral("frame binding")),
        QStringList {QStringLiteral("frame binding {\"plateNum\":\"A\",\"vehicleId\":\"1\"} sig=good")});
}

void TestLink::simServerDelayedReplyOfClosedConnection_data()
{
    QTest::addColumn<bool>("serverCloses");
    QTest::newRow("station goes first") << false;
    QTest::newRow("server drops it") << true;
}

// Replies still held back when the connection ends are dropped with it, quietly (cleanup checks
// that Qt did not complain about a write to a closed socket).
void TestLink::simServerDelayedReplyOfClosedConnection()
{
    QFETCH(bool, serverCloses);
    m_Server->setReplyDelay(200);
    // Two frames are sent below, so the simulator closes the connection right after the second,
    // while both replies are held for another 200 ms.
    if (serverCloses)
        m_Server->setDropAfter(2);
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_Server->serverPort());
        QVERIFY(client.waitForConnected(10000));
        client.write(SimServer::buildFrame(0x05, R"({"pang":"1"})", Key)
            + SimServer::buildFrame(0x06, R"({"plateNum":"A","vehicleId":"1"})", Key));
        QVERIFY(client.waitForBytesWritten(10000));
        QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("frame")).size(), 2, 10000);
        if (serverCloses)
            QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("disconnected")).size(), 1, 10000);
        // Closes at once. Where the simulator closed first, this must not lead to a second
        // "disconnected" line, which the next check would count.
        client.abort();
        QTRY_COMPARE_WITH_TIMEOUT(lines(QStringLiteral("disconnected")).size(), 1, 10000);
    }
    // A later station's reply, held back as long, comes after the dropped ones were due.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, m_Server->serverPort());
    QVERIFY(next.waitForConnected(10000));
    next.write(SimServer::buildFrame(0x05, R"({"pang":"1"})", Key));
    // 53 bytes are one heartbeat reply, 41 and a body of 12. By this time the held replies of the
    // closed connection were due and would have shown themselves.
    QTRY_VERIFY_WITH_TIMEOUT(next.bytesAvailable() >= 53, 10000);
    QCOMPARE(int(uchar(next.readAll().at(2))), 0x55);
    QCOMPARE(m_Server->connectionCount(), 1);
}

void TestLink::simServerProgramReplyOptions_data()
{
    QTest::addColumn<QStringList>("options");
    // 2 is the code for options that cannot be used. The counts for "every" must be at least 1, so
    // 0 is turned away like a negative number or a word.
    QTest::addColumn<int>("exitCode"); // -1: runs
    QTest::newRow("delay not a number") << QStringList {"--reply-delay", "soon"} << 2;
    QTest::newRow("negative delay") << QStringList {"--reply-delay", "-5"} << 2;
    QTest::newRow("delay without value") << QStringList {"--reply-delay"} << 2;
    QTest::newRow("bindings ignored, replies late")
        << QStringList {"--ignore-bindings", "--reply-delay", "100"} << -1;
    QTest::newRow("answer twice every 0") << QStringList {"--answer-twice-every", "0"} << 2;
    QTest::newRow("hold every x") << QStringList {"--hold-reply-every", "x"} << 2;
    QTest::newRow("stray every -1") << QStringList {"--stray-reply-every", "-1"} << 2;
    QTest::newRow("refuse every, no value") << QStringList {"--refuse-every"} << 2;
}

void TestLink::simServerProgramReplyOptions()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QProcess process;
    process.start(qEnvironmentVariable("STATION_BIN_DIR") + QStringLiteral("/stationsim"),
        QStringList {QStringLiteral("server"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
            QStringLiteral("--sign-key"), QString::fromLatin1(Key)}
            + options);
    QVERIFY(process.waitForStarted(10000));
    if (exitCode >= 0) {
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY(!process.readAllStandardError().isEmpty());
        return;
    }
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains('\n'), 10000);
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)\n"))
            .match(QString::fromUtf8(output));
    QVERIFY2(listening.hasMatch(), output.constData());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(listening.captured(1).toUInt()));
    QVERIFY(client.waitForConnected(10000));
    QElapsedTimer clock;
    clock.start();
    // The binding goes first. Were it answered, its reply would come ahead of the heartbeat's and
    // change both the code and the size checked below.
    client.write(SimServer::buildFrame(0x06, R"({"plateNum":"A","vehicleId":"1"})", Key)
        + SimServer::buildFrame(0x05, R"({"pang":"1"})", Key));
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() >= 53, 10000);
    QVERIFY2(clock.elapsed() >= 95, qPrintable(QString::number(clock.elapsed())));
    const QByteArray reply = client.readAll();
    // Exactly one heartbeat reply; a binding reply would add 54 bytes.
    QCOMPARE(reply.size(), 53);
    QCOMPARE(int(uchar(reply.at(2))), 0x55);
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("frame heartbeat"), 10000);
    QVERIFY(output.contains("frame binding {\"plateNum\":\"A\",\"vehicleId\":\"1\"} sig=good\n"));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void TestLink::simServerConfusingModes_data()
{
    QTest::addColumn<QString>("mode");
    // Per connection, the binding frames the client sends (card numbers) and the replies it gets
    // ("1" taken, "0" refused, in order).
    QTest::addColumn<QList<int>>("cards");
    QTest::addColumn<QStringList>("replies");
    // Goes by the card number: 2 and 4 are refused. By position the third binding would be taken
    // and the replies would be "101".
    QTest::newRow("refuse every 2") << "refuse" << QList<int> {1, 2, 4} << QStringList {"100", ""};
    // Goes by position: the second binding gets two replies, so three bindings bring four. The
    // cards are odd, so a rule by number would double none.
    QTest::newRow("answer twice every 2") << "twice" << QList<int> {1, 3, 5} << QStringList {"1111", ""};
    // The second reply is held, which leaves two on the first connection; the held one comes on
    // the next connection, where no binding was sent.
    QTest::newRow("hold every 2") << "hold" << QList<int> {1, 3, 5} << QStringList {"11", "1"};
    // No bindings at all: the first and the third connection get a refusal that nothing asked for,
    // the second gets none.
    QTest::newRow("stray every 2") << "stray" << QList<int> {} << QStringList {"0", "", "0"};
}

// Each confusing mode on the wire: a client registers, sends its bindings, and the replies of each
// connection are compared; the next connection starts after the previous one closed.
void TestLink::simServerConfusingModes()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, cards);
    QFETCH(QStringList, replies);
    if (mode == QLatin1String("refuse"))
        m_Server->setRefuseEvery(2);
    else if (mode == QLatin1String("twice"))
        m_Server->setAnswerTwiceEvery(2);
    else if (mode == QLatin1String("hold"))
        m_Server->setHoldReplyEvery(2);
    else
        m_Server->setStrayReplyEvery(2);
    const QByteArray beat = SimServer::buildFrame(0x05, R"({"pang":"1"})", Key);
    for (int connection = 0; connection < replies.size(); ++connection) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_Server->serverPort());
        QVERIFY(client.waitForConnected(10000));
        QByteArray out = SimServer::buildFrame(0x00, R"({"stationCode":"KV0001"})", Key);
        // Only the first connection sends bindings. Whatever a later one receives was held back or
        // made up by the simulator.
        if (connection == 0) {
            for (int card : qAsConst(cards))
                out += SimServer::buildFrame(0x06,
                    QStringLiteral("{\"plateNum\":\"A\",\"vehicleId\":\"%1\"}").arg(card).toUtf8(), Key);
        }
        // The heartbeat's answer comes last: everything before it has been answered or held.
        client.write(out + beat);
        QByteArray received;
        QString got;
        bool answered = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                received += client.readAll();
                while (received.size() >= 41) {
                    const int length = int(uchar(received.at(3))) | int(uchar(received.at(4))) << 8;
                    if (received.size() < 41 + length)
                        break;
                    // The heartbeat's answer ends the wait; every other reply is noted as one
                    // character, by whether its body holds ":1".
                    if (uchar(received.at(2)) == 0x55)
                        answered = true;
                    else
                        got += received.mid(7, length).contains(":1") ? QLatin1Char('1') : QLatin1Char('0');
                    received.remove(0, 41 + length);
                }
                return answered;
            }(),
            10000);
        QCOMPARE(got, replies.at(connection));
        client.disconnectFromHost();
        // The simulator must have seen the close before the next client connects, or the two
        // connections would overlap.
        QTRY_COMPARE_WITH_TIMEOUT(m_Server->connectionCount(), 0, 10000);
    }
}

// Runs the tests with an event loop but without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
