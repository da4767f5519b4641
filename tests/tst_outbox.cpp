#include "CardFrame.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "OutboxSender.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "TCPSocketHelper.h"
#include "StateBanner.h"
#include "dbtestutil.h"
#include "pingtestutil.h"
#include "splittest.h"
#include "stationrun.h"
#include "stationtestutil.h"
#include "stationwindowfixture.h"
#include "windowsettle.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(std::function<QByteArray(QByteArray)>)

using station::OutboxSender;

namespace {

const QByteArray kKey = "604817";

QByteArray bindingBody(const QString &plate, const QString &card)
{
    return QStringLiteral("{\"plateNum\":\"%1\",\"vehicleId\":\"%2\"}").arg(plate, card).toUtf8();
}

// The window's link and sender at a twentieth of the station's figures or less.
LinkTimings shortTimings()
{
    LinkTimings timings;
    timings.connectTimeoutMs = 1000;
    timings.reconnectMs = 100;
    timings.heartbeatMs = 100;
    timings.silenceLimitMs = 1000;
    timings.replyTimeoutMs = 600;
    timings.idleCheckMs = 300;
    timings.writeRetryMs = 100;
    timings.writeRetryMaxMs = 800;
    return timings;
}

// A tmpfs of 1 MiB mounted on a folder of its own, for a disk that fills up; unmounted at the end.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &size = QStringLiteral("1m"))
    {
        m_mounted = m_dir.isValid()
            && QProcess::execute(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_dir.path()})
                == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    bool isMounted() const { return m_mounted; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes a filler file until the disk takes no more.
    bool fill()
    {
        QFile filler(filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        for (int chunk = 64 * 1024; chunk >= 1; chunk /= 2) {
            const QByteArray bytes(chunk, 'x');
            while (filler.write(bytes) == chunk && filler.flush()) { }
            filler.unsetError();
        }
        return true;
    }
    bool makeRoom() { return QFile::remove(filePath(QStringLiteral("filler"))); }
    // Frees `bytes` of the filler only.
    bool makeRoom(qint64 bytes)
    {
        QFile filler(filePath(QStringLiteral("filler")));
        return filler.size() > bytes && filler.resize(filler.size() - bytes);
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// Answers heartbeats as the server does, and every binding with a forged acknowledgement made by
// `forge` from the genuine one.
class ForgingServer : public QObject
{
public:
    explicit ForgingServer(std::function<QByteArray(QByteArray)> forge)
        : m_Forge(std::move(forge))
    {
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_Server.nextPendingConnection()) {
                ++m_Connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen(quint16 port) { return m_Server.listen(QHostAddress::LocalHost, port); }
    int connections() const { return m_Connections; }
    int bindings() const { return m_Bindings; }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_Buffers[socket];
        buffer += socket->readAll();
        while (buffer.size() >= 7) {
            const quint32 length = quint8(buffer[3]) | quint8(buffer[4]) << 8 | quint8(buffer[5]) << 16
                | quint32(quint8(buffer[6])) << 24;
            if (quint32(buffer.size()) < 41 + length)
                return;
            const quint8 opCode = quint8(buffer[2]);
            buffer.remove(0, int(41 + length));
            if (opCode == 0x05)
                socket->write(SimServer::buildFrame(0x55, R"({"pang":"1"})", kKey));
            if (opCode == 0x06) {
                ++m_Bindings;
                socket->write(m_Forge(SimServer::buildFrame(0x56, R"({"success":1})", kKey)));
            }
        }
    }

    std::function<QByteArray(QByteArray)> m_Forge;
    QTcpServer m_Server;
    QHash<QTcpSocket *, QByteArray> m_Buffers;
    int m_Connections = 0;
    int m_Bindings = 0;
};

} // namespace

// The outbox sender: every binding reaches the server, in order, whatever the server and the station do.
class TestOutbox : public QObject, private StationWindowFixture
{
    Q_OBJECT

public:
    TestOutbox()
        : StationWindowFixture(shortTimings())
    { }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serverDownThenUp();
    void refusedKeptUntilRequeued();
    void unansweredBindingSentAgain();
    void drainSurvivesDrops();
    void tenThousandLeftFromLastRun();
    void bindFailsWhenTheFileCannotTakeIt_data();
    void bindFailsWhenTheFileCannotTakeIt();
    void fullOutboxRefusesTheBind();

    void forgedAcknowledgement_data();
    void forgedAcknowledgement();
    void confusingServer_data();
    void confusingServer();
    void diskFullWithServerUp();
    void roomFreedOnAFullDiskStaysFree();
    void lockedDuringDrain();

    void killedWhileWaitingForTheReply();
    void killedBeforeSending();
    void killedDuringAGroupDrain();

private:
    // The binding frames the server received, as bodies, in order.
    QList<QByteArray> bindings() const;
    BindingOutboxStats outbox() const;
    // Runs the event loop (without QTRY's sleeps between looks) until the outbox is empty.
    bool drained(int timeoutMs);
    // Row numbers of the bodies "P<n>"; true when every row 1..rows came, in order, a row twice
    // only right after itself (its reply lost with a connection).
    bool allInOrder(int rows, QString *why);
};

void TestOutbox::initTestCase()
{
    Q_INIT_RESOURCE(image);
    myHelper::SetStyle(QStringLiteral("blue"));
    LogCapture::install();
    SignKey::set(kKey);
}

void TestOutbox::init()
{
    SKIP_IF_RUN_ELSEWHERE();
    setUpStation();
    LogCapture::clear();
}

void TestOutbox::cleanup()
{
    DataBase_ReplySignatureChecked = true;
    tearDownStation();
}

QList<QByteArray> TestOutbox::bindings() const
{
    QList<QByteArray> found;
    for (const auto &frame : m_frames) {
        if (frame.first == 0x06)
            found << frame.second;
    }
    return found;
}

BindingOutboxStats TestOutbox::outbox() const
{
    BindingOutboxStats stats;
    m_SqliteAssistant->Select_BindingOutboxStats(stats);
    return stats;
}

bool TestOutbox::drained(int timeoutMs)
{
    auto *sender = m_window->core()->outboxSender();
    if (!sender)
        return false;
    QSignalSpy changed(sender, &OutboxSender::statsChanged);
    QElapsedTimer clock;
    clock.start();
    while (outbox().pending > 0 && clock.elapsed() < timeoutMs)
        changed.wait(1000);
    return outbox().pending == 0;
}

bool TestOutbox::allInOrder(int rows, QString *why)
{
    int next = 1;
    for (const QByteArray &body : bindings()) {
        const int n = QString::fromUtf8(body).section(QLatin1Char('"'), 7, 7).toInt();
        if (body != bindingBody(QStringLiteral("P%1").arg(n), QString::number(n))
            || (n != next && n != next - 1)) {
            *why = QStringLiteral("%1 after row %2").arg(QString::fromUtf8(body)).arg(next - 1);
            return false;
        }
        next = n + 1;
    }
    *why = QStringLiteral("the last row was %1").arg(next - 1);
    return next == rows + 1;
}

void TestOutbox::serverDownThenUp()
{
    QVERIFY(start());
    QList<QByteArray> expected;
    for (int i = 1; i <= 5; ++i) {
        const QString plate = QStringLiteral("京A1000%1").arg(i);
        QVERIFY(bind(1000 + i, plate));
        expected << bindingBody(plate, QString::number(1000 + i));
    }
    QVERIFY(m_responder->shown().isEmpty());
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("lab_BindingsText"));
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("待发送 5"), 5000);
    QVERIFY(label->isVisible());

    SimServer server;
    QVERIFY(startServer(&server));
    QTRY_COMPARE_WITH_TIMEOUT(bindings().size(), 5, 15000);
    QCOMPARE(m_frames.first().first, quint8(0x00));
    QCOMPARE(bindings(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(outbox().pending, 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 5000);
    // Nothing more goes once the outbox is empty: heartbeats follow, and no binding among them.
    const int seen = m_frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= seen + 2, 10000);
    QCOMPARE(bindings().size(), 5);
    QCOMPARE(m_db->bindings().size(), 5);
}

void TestOutbox::refusedKeptUntilRequeued()
{
    SimServer server;
    server.setRefuseBindings(true);
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 10000);
    m_responder->setAnswering(false);
    QVERIFY(bind(7996, QStringLiteral("京A12345")));
    QVERIFY(bind(4660, QStringLiteral("京B12345")));
    QTRY_COMPARE_WITH_TIMEOUT(outbox().refused, 2, 10000);
    QCOMPARE(outbox().pending, 0);
    QCOMPARE(bindings().size(), 2);
    // One box for both refusals.
    QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
    QCOMPARE(m_responder->shown().size(), 1);
    QCOMPARE(m_responder->shown().first().text,
        QStringLiteral("数据发送失败，请重新发送\n京A12345（卡 7996）被服务器拒绝，可在最近绑定中重新发送"));
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("lab_BindingsText"));
    // In the state banner: nothing pending, two refused, in red.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("被拒绝 2"), 5000);
    QVERIFY(label->isVisible());
    QVERIFY2(label->styleSheet().contains(StateBanner::badColour().name()), qPrintable(label->styleSheet()));
    m_responder->setAnswering(true);
    // Refused rows are never sent again by themselves: heartbeats for longer than the sender's idle
    // check, and no binding among them.
    const int seen = m_frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_frames.size() >= seen + m_timings.idleCheckMs / m_timings.heartbeatMs + 2, 20000);
    QCOMPARE(bindings().size(), 2);

    server.setRefuseBindings(false);
    StationRun tools;
    const QString out = tools.stationdb({QStringLiteral("outbox"), QStringLiteral("requeue"),
        QStringLiteral("--refused"), QStringLiteral("--file"), m_db->path()});
    QVERIFY(!out.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(bindings().size(), 4, m_timings.idleCheckMs + 10000);
    QCOMPARE(bindings().mid(2), bindings().mid(0, 2));
    QTRY_VERIFY_WITH_TIMEOUT(outbox().pending == 0 && outbox().refused == 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 5000);
}

void TestOutbox::forgedAcknowledgement_data()
{
    using Forge = std::function<QByteArray(QByteArray)>;
    QTest::addColumn<Forge>("forge");
    QTest::addColumn<bool>("checked");
    // {"success":1} is 13 bytes: the signature is at 20..51, the end bytes at 52 and 53.
    const Forge zeros = [](QByteArray f) { return f.replace(20, 32, QByteArray(32, '0')); };
    QTest::newRow("signature of zeros") << zeros << true;
    QTest::newRow("trailer cut short") << Forge([](QByteArray f) { return f.remove(40, 8); }) << true;
    QTest::newRow("bad end byte") << Forge([](QByteArray f) { return f.replace(53, 1, "\xef"); }) << true;
    QTest::newRow("unchecked: zeros taken") << zeros << false;
}

// A forged acknowledgement never takes a binding off the outbox: the row stays, goes again on the next
// connection, and the banner says why. Unchecked, the same forgery is believed.
void TestOutbox::forgedAcknowledgement()
{
    using Forge = std::function<QByteArray(QByteArray)>;
    QFETCH(Forge, forge);
    QFETCH(bool, checked);
    DataBase_ReplySignatureChecked = checked;
    ForgingServer server(forge);
    QVERIFY(server.listen(m_port));
    QVERIFY(start());
    auto *fault = m_window->findChild<QLabel *>(QStringLiteral("lab_FaultText"));
    QVERIFY(fault);
    // The line shows until the next correctly signed reply (a heartbeat's, soon after): caught as it
    // is set.
    QStringList faultLines;
    TCPSocketHelper *link = m_window->core()->serverLink();
    connect(link, &TCPSocketHelper::replySignatureStateChanged, this, [&](bool bad) {
        if (bad)
            faultLines << (fault->isVisibleTo(m_window.get()) ? fault->text() : QString());
    });
    QVERIFY(bind(7996, QStringLiteral("京A12345")));
    QVector<BindingHistoryRow> history;
    if (!checked) {
        QTRY_COMPARE_WITH_TIMEOUT(outbox().pending, 0, 10000);
        QCOMPARE(m_SqliteAssistant->Select_BindingHistoryLatest(1, history), 0L);
        QCOMPARE(history.value(0).state, QStringLiteral("sent"));
        QCOMPARE(server.connections(), 1);
        QVERIFY(faultLines.isEmpty());
        return;
    }
    // Sent, refused as forged, sent again on a new connection, refused again.
    QTRY_VERIFY_WITH_TIMEOUT(server.bindings() >= 2 && server.connections() >= 3, 15000);
    QCOMPARE(outbox().pending, 1);
    QCOMPARE(m_SqliteAssistant->Select_BindingHistoryLatest(1, history), 0L);
    QCOMPARE(history.value(0).state, QStringLiteral("pending"));
    BindingOutboxRow row;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_SqliteAssistant->Select_BindingOutboxFirst(row) == 0 && row.attempts >= 1, 5000);
    QVERIFY2(
        row.lastError.contains(QLatin1String("reply signature does not match")), qPrintable(row.lastError));
    QVERIFY(!faultLines.isEmpty());
    QVERIFY2(
        faultLines.first().contains(QStringLiteral("服务器回复签名错误")), qPrintable(faultLines.join('|')));
    QVERIFY(link->rejectedReplies() >= 2);
    // Once per connection in the log, never with the signature.
    QVERIFY(LogCapture::count(QStringLiteral("reply signature does not match (")) >= 2);
}

// A server that takes the binding and never answers it: after the reply timeout the connection is
// made anew, registration first, and the same binding goes again.
void TestOutbox::unansweredBindingSentAgain()
{
    SimServer server;
    server.setIgnoreBindings(true);
    QSignalSpy connected(&server, &SimServer::clientConnected);
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 10000);
    QVERIFY(bind(7996, QStringLiteral("京A12345")));
    QTRY_COMPARE_WITH_TIMEOUT(bindings().size(), 1, 5000);
    server.setIgnoreBindings(false);
    QTRY_COMPARE_WITH_TIMEOUT(bindings().size(), 2, m_timings.replyTimeoutMs + 10000);
    QCOMPARE(bindings().at(1), bindings().at(0));
    QCOMPARE(connected.count(), 2);
    // Between the two: the new connection's registration, and no other binding.
    QList<quint8> codes;
    for (const auto &frame : qAsConst(m_frames))
        codes << frame.first;
    const int first = codes.indexOf(0x06);
    const int again = codes.indexOf(0x06, first + 1);
    QCOMPARE(codes.mid(first + 1, again - first - 1).count(0x00), 1);
    QCOMPARE(codes.mid(first + 1).indexOf(0x00) < codes.mid(first + 1).indexOf(0x06), true);
    QTRY_COMPARE_WITH_TIMEOUT(outbox().pending, 0, 5000);
    QCOMPARE(outbox().refused, 0);
    // The unanswered one counted as a failed attempt, the second one took.
    QVector<BindingHistoryRow> history;
    QCOMPARE(m_SqliteAssistant->Select_BindingHistoryLatest(1, history), 0L);
    QCOMPARE(history.first().attempts, 2);
}

// 200 rows left from the last run, a server that drops every connection after 37 frames.
void TestOutbox::drainSurvivesDrops()
{
    {
        RawConnection raw(m_db->path(), QStringLiteral("fill"));
        QVERIFY(raw.isOpen());
        QVERIFY(fillBindingOutbox(raw, 200));
    }
    SimServer server;
    server.setDropAfter(37);
    QSignalSpy connected(&server, &SimServer::clientConnected);
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QVERIFY(drained(120000));
    QVERIFY(connected.count() >= 6);
    QString why;
    QVERIFY2(allInOrder(200, &why), qPrintable(why));
}

// Rows left from the last run are sent after start, all of them, in order (the time and the window's
// stalls are measured by bench/bench_outbox).
void TestOutbox::tenThousandLeftFromLastRun()
{
    {
        RawConnection raw(m_db->path(), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 10000));
    }
    SimServer server;
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QVERIFY(drained(240000));
    QString why;
    QVERIFY2(allInOrder(10000, &why), qPrintable(why));
    QCOMPARE(bindings().size(), 10000);
}

void TestOutbox::bindFailsWhenTheFileCannotTakeIt_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("locked") << false;
    QTest::newRow("read-only") << true;
}

void TestOutbox::bindFailsWhenTheFileCannotTakeIt()
{
    QFETCH(bool, readOnly);
    std::unique_ptr<SqliteAssistant> readOnlyDb;
    SqliteAssistant *writable = m_SqliteAssistant;
    Notices notices;
    if (readOnly) {
        readOnlyDb = openAssistant(m_db->path(), &notices, QStringLiteral("read-only"), true);
        QCOMPARE(readOnlyDb->connectSql(), 0L);
        m_SqliteAssistant = readOnlyDb.get();
    }
    QVERIFY(start());
    auto *cardField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    auto *plateField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"));
    RawConnection locker(m_db->path(), QStringLiteral("locker"));
    if (!readOnly)
        QVERIFY(locker.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    m_responder->clear();
    QVERIFY(!bind(7996, QStringLiteral("京A12345")));
    QCOMPARE(m_responder->shown().size(), 1);
    // The cause in the operator's words, as the settings save gives it, with the error icon.
    QCOMPARE(m_responder->shown().first().text,
        readOnly ? QStringLiteral("绑定失败：数据库文件只读")
                 : QStringLiteral("绑定失败：数据库被其他程序占用"));
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(cardField->text(), QStringLiteral("7996"));
    QCOMPARE(plateField->text(), QStringLiteral("京A12345"));
    if (!readOnly)
        QVERIFY(locker.exec(QStringLiteral("ROLLBACK")));
    m_window.reset();
    m_SqliteAssistant = writable;
    QCOMPARE(outbox().pending, 0);
    QVERIFY(m_db->bindings().isEmpty());
}

void TestOutbox::fullOutboxRefusesTheBind()
{
    {
        RawConnection raw(m_db->path(), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, SqliteAssistant::BindingOutboxLimit));
    }
    QVERIFY(start());
    m_responder->clear();
    QVERIFY(!bind(7996, QStringLiteral("京A12345")));
    QCOMPARE(m_responder->shown().size(), 1);
    QCOMPARE(m_responder->shown().first().text, QStringLiteral("待发送绑定已满，请联系技术人员"));
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(outbox().pending, SqliteAssistant::BindingOutboxLimit);
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"))->text(),
        QStringLiteral("京A12345"));
}

void TestOutbox::confusingServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("answers one binding twice") << QStringLiteral("twice");
    QTest::newRow("answers with no binding in flight") << QStringLiteral("stray");
    QTest::newRow("holds replies past the drop") << QStringLiteral("hold");
}

// A server whose replies cannot be paired with the bindings: none is credited to another row, every
// row reaches the server, the refusals land on the rows it refused, and never are two bindings on
// the wire at once.
void TestOutbox::confusingServer()
{
    QFETCH(QString, mode);
    const int rows = 20;
    {
        RawConnection raw(m_db->path(), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, rows));
    }
    SimServer server;
    // Cards 5, 10, 15 and 20 are refused.
    server.setRefuseEvery(5);
    if (mode == QLatin1String("twice")) {
        server.setAnswerTwiceEvery(3);
    } else if (mode == QLatin1String("stray")) {
        server.setStrayReplyEvery(2);
        server.setDropAfter(9);
    } else {
        server.setHoldReplyEvery(4);
    }
    // The server answers at once; only a held reply leaves a binding of a connection unanswered.
    bool heldOnThisConnection = false;
    int twoOnTheWire = 0;
    connect(&server, &SimServer::clientConnected, this, [&] { heldOnThisConnection = false; });
    connect(&server, &SimServer::frameReceived, this, [&](quint8 opCode) {
        if (opCode == 0x06 && heldOnThisConnection)
            ++twoOnTheWire;
    });
    connect(&server, &SimServer::eventLine, this, [&](const QString &line) {
        if (line == QLatin1String("reply held"))
            heldOnThisConnection = true;
    });
    QVERIFY(startServer(&server));
    QVERIFY(start());
    int mostInFlight = 0;
    TCPSocketHelper *link = m_window->core()->serverLink();
    connect(link, &TCPSocketHelper::bindingWritten, this,
        [&] { mostInFlight = qMax(mostInFlight, link->bindingsAwaitingReply()); });
    QSignalSpy faults(link, &TCPSocketHelper::bindingReplyFault);
    QVERIFY(drained(60000));

    QSet<QByteArray> arrived;
    for (const QByteArray &body : bindings())
        arrived.insert(body);
    for (int n = 1; n <= rows; ++n)
        QVERIFY2(arrived.contains(bindingBody(QStringLiteral("P%1").arg(n), QString::number(n))),
            qPrintable(QString::number(n)));
    RawConnection raw(m_db->path(), QStringLiteral("check"));
    QStringList left;
    QSqlQuery query(raw.db());
    QVERIFY(query.exec(QStringLiteral("SELECT Epc || ' ' || State FROM BindingOutbox ORDER BY Seq")));
    while (query.next())
        left << query.value(0).toString();
    QCOMPARE(left,
        (QStringList {QStringLiteral("5 refused"), QStringLiteral("10 refused"), QStringLiteral("15 refused"),
            QStringLiteral("20 refused")}));
    QCOMPARE(twoOnTheWire, 0);
    QCOMPARE(mostInFlight, 1);
    // The server did confuse the pairing, and the station saw it.
    QVERIFY(!faults.isEmpty());
}

// The disk is full while the server takes the bindings: the taken row is not sent again, the window
// says why, and once there is room the row is removed and the rest follow.
void TestOutbox::diskFullWithServerUp()
{
    SmallDisk disk;
    if (!disk.isMounted())
        QSKIP("no tmpfs can be mounted here");
    const QString file = disk.filePath(QStringLiteral("KV_DATA"));
    QVERIFY(QFile::copy(m_db->path(), file));
    {
        RawConnection raw(file, QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 3));
    }
    Notices notices;
    auto small = openAssistant(file, &notices, QStringLiteral("small disk"));
    QCOMPARE(small->connectSql(), 0L);
    const StationDatabaseRestore restore(m_window);
    m_SqliteAssistant = small.get();
    QVERIFY(disk.fill());

    SimServer server;
    QVERIFY(startServer(&server));
    QVERIFY(start());
    // In the state banner's fault line, in red.
    auto *fault = m_window->findChild<QLabel *>(QStringLiteral("lab_FaultText"));
    QVERIFY(fault);
    QTRY_VERIFY_WITH_TIMEOUT(fault->isVisible(), 10000);
    QCOMPARE(fault->text(), QStringLiteral("数据库写入失败：磁盘已满"));
    QVERIFY2(fault->styleSheet().contains(StateBanner::badColour().name()), qPrintable(fault->styleSheet()));
    // The rows taken before the group's write failed went in order; forty heartbeat periods and
    // several retries of the write later, none went again and no further row went.
    const QList<QByteArray> sent = bindings();
    QVERIFY(!sent.isEmpty() && sent.size() <= 3);
    for (int n = 1; n <= sent.size(); ++n)
        QCOMPARE(sent.at(n - 1), bindingBody(QStringLiteral("P%1").arg(n), QString::number(n)));
    const int seen = m_frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= seen + 40, 20000);
    QCOMPARE(bindings(), sent);
    QVERIFY(fault->isVisible());

    QVERIFY(disk.makeRoom());
    QVERIFY(drained(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!fault->isVisible(), 5000);
    QCOMPARE(bindings(),
        (QList<QByteArray> {bindingBody(QStringLiteral("P1"), QStringLiteral("1")),
            bindingBody(QStringLiteral("P2"), QStringLiteral("2")),
            bindingBody(QStringLiteral("P3"), QStringLiteral("3"))}));
    QCOMPARE(outbox().refused, 0);
}

// A drain of 8,001 rows on a 4 MB disk that fills up: 2.7 MB freed is enough for the rest of the
// drain, since the write-ahead log is cut back after each checkpoint instead of taking the room.
void TestOutbox::roomFreedOnAFullDiskStaysFree()
{
    SmallDisk disk(QStringLiteral("4m"));
    if (!disk.isMounted())
        QSKIP("no tmpfs can be mounted here");
    const QString file = disk.filePath(QStringLiteral("KV_DATA"));
    QVERIFY(QFile::copy(m_db->path(), file));
    {
        RawConnection raw(file, QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 8001));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc) "
                                        "SELECT Seq, CreatedAt, CarPlnum, Epc FROM BindingOutbox")));
    }
    Notices notices;
    auto small = openAssistant(file, &notices, QStringLiteral("small disk"));
    QCOMPARE(small->connectSql(), 0L);
    QCOMPARE(small->useWriteAheadLog(), 0L);
    const StationDatabaseRestore restore(m_window);
    m_SqliteAssistant = small.get();
    // Read once, as the station has before the disk fills: its log and index files are there.
    QCOMPARE(outbox().pending, 8001);

    SimServer server;
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QVERIFY(disk.fill());
    auto *fault = m_window->findChild<QLabel *>(QStringLiteral("lab_FaultText"));
    QVERIFY(fault);
    QTRY_VERIFY2_WITH_TIMEOUT(fault->text().contains(QStringLiteral("磁盘已满")),
        qPrintable(QStringLiteral("%1, %2 pending, %3 sent")
                       .arg(fault->text())
                       .arg(outbox().pending)
                       .arg(bindings().size())),
        20000);
    const int sentBefore = bindings().size();
    QVERIFY(disk.makeRoom(2700 * 1024));
    QVERIFY(drained(60000));
    QCOMPARE(outbox().refused, 0);
    QVERIFY2(sentBefore < 8001, qPrintable(QString::number(sentBefore)));
    QVERIFY2(
        QFileInfo(file + QStringLiteral("-wal")).size() <= SqliteAssistant::JournalSizeLimit + 512 * 1024,
        qPrintable(QString::number(QFileInfo(file + QStringLiteral("-wal")).size())));
}

// Another program holds the write lock of KV_DATA during a drain: the taken row waits in memory and
// is not sent again; once the lock is gone the drain goes on.
void TestOutbox::lockedDuringDrain()
{
    {
        RawConnection raw(m_db->path(), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 3));
    }
    RawConnection locker(m_db->path(), QStringLiteral("locker"));
    QVERIFY(locker.exec(QStringLiteral("BEGIN IMMEDIATE")));
    SimServer server;
    QVERIFY(startServer(&server));
    QVERIFY(start());
    // Each wait before the next write, as the sender sets it.
    OutboxSender *sender = m_window->core()->outboxSender();
    QList<int> delays;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        if (sender->failedWrites() > 0 && (delays.isEmpty() || delays.last() != sender->writeRetryDelay()))
            delays << sender->writeRetryDelay();
    });
    look.start(10);
    auto *fault = m_window->findChild<QLabel *>(QStringLiteral("lab_FaultText"));
    QTRY_VERIFY_WITH_TIMEOUT(fault->isVisible(), 10000);
    QCOMPARE(fault->text(), QStringLiteral("数据库写入失败：数据库被其他程序占用"));
    // The rows of the group whose write waits went once; nothing goes while it waits.
    const int sentWhileLocked = bindings().size();
    QVERIFY(sentWhileLocked >= 1 && sentWhileLocked <= 3);
    QCOMPARE(sender->unrecorded(), sentWhileLocked);
    const int seen = m_frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= seen + 20, 20000);
    QCOMPARE(bindings().size(), sentWhileLocked);
    // The write is tried again less and less often: after 100, 200, 400, then every 800 ms.
    QTRY_VERIFY_WITH_TIMEOUT(sender->failedWrites() >= 6, 20000);
    QCOMPARE(delays, (QList<int> {100, 200, 400, 800}));
    QCOMPARE(bindings().size(), sentWhileLocked);

    QVERIFY(locker.exec(QStringLiteral("ROLLBACK")));
    QVERIFY(drained(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!fault->isVisible(), 5000);
    QString why;
    QVERIFY2(allInOrder(3, &why), qPrintable(why));
    QCOMPARE(bindings().size(), 3);
    QCOMPARE(sender->writeRetryDelay(), m_timings.writeRetryMs);
}

// The real program is killed after the binding frame left and before its reply: after the restart
// the same pair goes again, and the outbox ends empty.
void TestOutbox::killedWhileWaitingForTheReply()
{
    StationRun run;
    QVERIFY(run.isValid());
    const quint16 port = StationRun::unusedPort();
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, kKey));
    {
        RawConnection raw(run.path() + QStringLiteral("/KV_DATA"), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 1));
    }
    QVERIFY(run.startServer(port, kKey, {QStringLiteral("--reply-delay"), QStringLiteral("4000")}));
    QVERIFY(run.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame binding")).size(), 1, 20000);
    run.killStation();
    // The header and the one row.
    QCOMPARE(run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 2);

    QVERIFY(run.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame binding")).size(), 2, 20000);
    const QStringList sent = run.serverLines(QStringLiteral("frame binding"));
    QCOMPARE(sent.at(1), sent.at(0));
    QCOMPARE(sent.at(0), QStringLiteral("frame binding {\"plateNum\":\"P1\",\"vehicleId\":\"1\"} sig=good"));
    QTRY_COMPARE_WITH_TIMEOUT(
        run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1, 15000);
}

// Killed with the binding committed but not yet sent (no server then): sent after the restart.
void TestOutbox::killedBeforeSending()
{
    StationRun run;
    QVERIFY(run.isValid());
    const quint16 port = StationRun::unusedPort();
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, kKey));
    {
        RawConnection raw(run.path() + QStringLiteral("/KV_DATA"), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 3));
    }
    QVERIFY(run.startStation());
    QTRY_VERIFY_WITH_TIMEOUT(run.logCount(QStringLiteral("connection failed")) == 1, 20000);
    run.killStation();

    QVERIFY(run.startServer(port, kKey));
    QVERIFY(run.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame binding")).size(), 3, 20000);
    const QStringList frames = run.serverLines(QStringLiteral("frame"));
    QCOMPARE(frames.first(), QStringLiteral("frame register {\"stationCode\":\"KV0001\"} sig=good"));
    QCOMPARE(run.serverLines(QStringLiteral("frame binding")).at(2),
        QStringLiteral("frame binding {\"plateNum\":\"P3\",\"vehicleId\":\"3\"} sig=good"));
    QTRY_COMPARE_WITH_TIMEOUT(
        run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1, 15000);
}

// The real program is killed in the middle of a drain of 1,000 whose acknowledgements are written in
// groups: after the restart every row reaches the server, in order, and only rows of the one group not
// yet written (at most a group's worth) go twice.
void TestOutbox::killedDuringAGroupDrain()
{
    const int rows = 1000;
    StationRun run;
    QVERIFY(run.isValid());
    const quint16 port = StationRun::unusedPort();
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, kKey));
    {
        RawConnection raw(run.path() + QStringLiteral("/KV_DATA"), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, rows));
    }
    // A reply every few ms: the drain takes seconds, so the kill lands in its middle.
    QVERIFY(run.startServer(port, kKey, {QStringLiteral("--reply-delay"), QStringLiteral("5")}));
    QVERIFY(run.startStation());
    QTRY_VERIFY_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame binding")).size() >= rows / 3, 60000);
    run.killStation();
    const int left =
        run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')) - 1;
    QVERIFY2(left > 0, "the drain ended before the kill");

    QVERIFY(run.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(
        run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1,
        120000);
    // The server's last lines may still be on their way through its pipe.
    const QString last =
        QStringLiteral("frame binding {\"plateNum\":\"P%1\",\"vehicleId\":\"%1\"} sig=good").arg(rows);
    QTRY_COMPARE_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame binding")).last(), last, 10000);
    QList<int> sent;
    for (const QString &line : run.serverLines(QStringLiteral("frame binding"))) {
        const int n = line.section(QLatin1Char('"'), 7, 7).toInt();
        QCOMPARE(line,
            QStringLiteral("frame binding {\"plateNum\":\"P%1\",\"vehicleId\":\"%1\"} sig=good").arg(n));
        sent << n;
    }
    // 1..k before the kill, then j..1000: j at most k + 1, the rows j..k at most one group, and the
    // rows from j on exactly those the kill left in the outbox.
    int beforeKill = 1;
    while (beforeKill < sent.size() && sent.at(beforeKill) == sent.at(beforeKill - 1) + 1)
        ++beforeKill;
    for (int i = 0; i < beforeKill; ++i)
        QCOMPARE(sent.at(i), i + 1);
    // The kill came between a written group and the next row: nothing went twice.
    if (beforeKill == sent.size()) {
        QCOMPARE(sent.size(), rows);
        return;
    }
    const int resumed = sent.at(beforeKill);
    QVERIFY2(resumed <= beforeKill && beforeKill - resumed + 1 <= OutboxSender::GroupRows,
        qPrintable(QStringLiteral("resumed at %1 after %2").arg(resumed).arg(beforeKill)));
    QCOMPARE(left, rows - resumed + 1);
    QCOMPARE(sent.size(), beforeKill + rows - resumed + 1);
    for (int i = beforeKill; i < sent.size(); ++i)
        QCOMPARE(sent.at(i), resumed + i - beforeKill);
}

QTEST_MAIN(TestOutbox)
#include "tst_outbox.moc"
