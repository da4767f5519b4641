#include "LogCapture.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "OutboxSender.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "StateBanner.h"
#include "dbtestutil.h"
#include "pingtestutil.h"
#include "stationrun.h"
#include "stationtestutil.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kKey = "604817";

// The reader's frame for a card number.
QByteArray cardFrame(int card)
{
    QByteArray frame = QByteArray::fromHex("a00b0100000000ff");
    frame[4] = char(card >> 8);
    frame[5] = char(card & 0xff);
    return frame;
}

QByteArray bindingBody(const QString &plate, const QString &card)
{
    return QStringLiteral("{\"plateNum\":\"%1\",\"vehicleId\":\"%2\"}").arg(plate, card).toUtf8();
}

} // namespace

// The outbox sender: every binding reaches the server, in order, whatever the server and the station do.
class TestOutbox : public QObject
{
    Q_OBJECT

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

    void killedWhileWaitingForTheReply();
    void killedBeforeSending();

private:
    MainWindow *start();
    bool startServer(SimServer *server, quint16 port = 0);
    bool bind(int card, const QString &plate);
    // The binding frames the server received, as bodies, in order.
    QList<QByteArray> bindings() const;
    BindingOutboxStats outbox() const;
    // Runs the event loop (without QTRY's sleeps between looks) until the outbox is empty.
    bool drained(int timeoutMs);
    // Row numbers of the bodies "P<n>"; true when every row 1..rows came, in order, a row twice
    // only right after itself (its reply lost with a connection).
    bool allInOrder(int rows, QString *why);

    std::unique_ptr<StationDatabase> m_db;
    std::unique_ptr<PtyPair> m_reader;
    std::unique_ptr<MessageBoxResponder> m_responder;
    std::unique_ptr<AnsweringProbe> m_probe;
    std::unique_ptr<MainWindow> m_window;
    QList<QPair<quint8, QByteArray>> m_frames;
    quint16 m_port = 0;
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
    m_db = std::make_unique<StationDatabase>();
    QVERIFY(m_db->isOpen());
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_reader->isOpen());
    m_port = StationRun::unusedPort();
    QVERIFY(m_port != 0);
    QVERIFY(m_db->set(ServerIP, QStringLiteral("127.0.0.1")));
    QVERIFY(m_db->set(ServerProt, QString::number(m_port)));
    DataBase_ComName = m_reader->slavePath();
    DataBase_ComBund = QStringLiteral("57600");
    m_responder = std::make_unique<MessageBoxResponder>();
    m_frames.clear();
    LogCapture::clear();
}

void TestOutbox::cleanup()
{
    m_window.reset();
    m_probe.reset();
    m_responder.reset();
    m_reader.reset();
    m_db.reset();
}

MainWindow *TestOutbox::start()
{
    m_probe = std::make_unique<AnsweringProbe>();
    m_window = std::make_unique<MainWindow>(nullptr, m_probe.get());
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

bool TestOutbox::startServer(SimServer *server, quint16 port)
{
    server->setSignKey(kKey);
    connect(server, &SimServer::frameReceived, this, [this](quint8 opCode, const QByteArray &body, bool) {
        m_frames.append({opCode, body});
    });
    return server->listen(QHostAddress::LocalHost, port ? port : m_port);
}

bool TestOutbox::bind(int card, const QString &plate)
{
    auto *cardField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    auto *plateField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"));
    if (!m_reader->write(cardFrame(card))
        || !QTest::qWaitFor([&] { return cardField->text() == QString::number(card); }, 5000))
        return false;
    typeText(plateField, plate);
    m_window->findChild<QPushButton *>(QStringLiteral("pbn_Bind"))->click();
    return cardField->text().isEmpty() && plateField->text().isEmpty();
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
    m_SqliteAssistant->outbox().Select_BindingOutboxStats(stats);
    return stats;
}

bool TestOutbox::drained(int timeoutMs)
{
    auto *sender = m_window->findChild<OutboxSender *>();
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
        if (body != bindingBody(QStringLiteral("P%1").arg(n), QString::number(n)) || (n != next && n != next - 1)) {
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
    QCOMPARE(m_responder->shown().first().text, QStringLiteral("数据发送失败,请重新发送"));
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("lab_BindingsText"));
    // In the state banner: nothing pending, two refused, in red.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("被拒绝 2"), 5000);
    QVERIFY(label->isVisible());
    QVERIFY2(label->styleSheet().contains(StateBanner::badColour().name()), qPrintable(label->styleSheet()));
    m_responder->setAnswering(true);
    // Refused rows are never sent again by themselves: heartbeats for longer than the sender's idle
    // check, and no binding among them.
    const int seen = m_frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= seen + OutboxSender::IdleCheckMs / 2000 + 2, 20000);
    QCOMPARE(bindings().size(), 2);

    server.setRefuseBindings(false);
    StationRun tools;
    const QString out = tools.stationdb({QStringLiteral("outbox"), QStringLiteral("requeue"), QStringLiteral("--refused"),
                                         QStringLiteral("--file"), m_db->path()});
    QVERIFY(!out.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(bindings().size(), 4, OutboxSender::IdleCheckMs + 10000);
    QCOMPARE(bindings().mid(2), bindings().mid(0, 2));
    QTRY_VERIFY_WITH_TIMEOUT(outbox().pending == 0 && outbox().refused == 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 5000);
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
    QTRY_COMPARE_WITH_TIMEOUT(bindings().size(), 2, OutboxSender::ReplyTimeoutMs + 10000);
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
    QVERIFY(LogCapture::contains(QStringLiteral("no reply to binding")));
    QTRY_COMPARE_WITH_TIMEOUT(outbox().pending, 0, 5000);
    QCOMPARE(outbox().refused, 0);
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
             readOnly ? QStringLiteral("绑定失败: 数据库文件只读") : QStringLiteral("绑定失败: 数据库被其他程序占用"));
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
    QCOMPARE(m_responder->shown().first().text, QStringLiteral("待发送绑定已满,请联系技术人员"));
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(outbox().pending, SqliteAssistant::BindingOutboxLimit);
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"))->text(), QStringLiteral("京A12345"));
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
    QTRY_COMPARE_WITH_TIMEOUT(run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1,
                              15000);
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
    QTRY_COMPARE_WITH_TIMEOUT(run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1,
                              15000);
}

QTEST_MAIN(TestOutbox)
#include "tst_outbox.moc"
