#include "DatabaseWorker.h"
#include "PtyPair.h"
#include "RecentBindingsModel.h"
#include "RecentHistory.h"
#include "SignKey.h"
#include "SimServer.h"
#include "StationCore.h"
#include "TCPSocketHelper.h"
#include "dbtestutil.h"
#include "workersettle.h"

#include <QSignalSpy>
#include <QtTest>

using station::StationCore;

// The station without a window: a card on the serial line, bound, sent to the server and answered,
// against the simulator and a pseudo-terminal.
class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardBoundAndSent();
    void refusedBindingSentAgain();
    void settingsSaved();
    void historyPrunedAtDayChange();
    void recentBindingsKeptByTheCore();
    void withoutDatabase();
    void withoutDatabaseAnswersLater();

private:
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    // Each binding frame's body the server received.
    static QList<QByteArray> bindings(const QSignalSpy &frames);
    // Connected, registered and the empty outbox read: from here on the sender only waits.
    bool connectIdle(StationCore &core);

    std::unique_ptr<TestFolder> m_dir;
    Notices m_notices;
    std::unique_ptr<SqliteAssistant> m_db;
    std::unique_ptr<SimServer> m_server;
    LinkTimings m_timings;
};

void TestStation::initTestCase()
{
    SignKey::set("604817");
}

void TestStation::init()
{
    m_dir = std::make_unique<TestFolder>();
    QVERIFY(m_dir->isValid());
    {
        RawConnection raw(file(), QStringLiteral("schema"));
        QVERIFY(raw.makeSchema());
    }
    m_db = openAssistant(file(), &m_notices, QStringLiteral("station"));
    QCOMPARE(m_db->connectSql(), 0L);
    m_server = std::make_unique<SimServer>();
    m_server->setSignKey("604817");
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_timings = LinkTimings();
    m_timings.heartbeatMs = 100;
    // Nothing goes by the idle check within a test: what is sent went because the core woke it.
    m_timings.idleCheckMs = 10 * 60 * 1000;
}

void TestStation::cleanup()
{
    m_server.reset();
    m_db.reset();
    m_dir.reset();
}

QList<QByteArray> TestStation::bindings(const QSignalSpy &frames)
{
    QList<QByteArray> out;
    for (const auto &frame : frames) {
        if (frame.at(0).value<quint8>() == 0x06)
            out << frame.at(1).toByteArray();
    }
    return out;
}

bool TestStation::connectIdle(StationCore &core)
{
    QSignalSpy answered(core.serverLink(), &TCPSocketHelper::heartbeatAnswered);
    QSignalSpy server(&core, &StationCore::serverChanged);
    core.connectServer(QStringLiteral("127.0.0.1"), long(m_server->serverPort()));
    // The sender reads the outbox once a heartbeat is answered; what it read is answered by then.
    return answered.wait(10000) && workerSettled(core.databaseWorker(), 10000)
        && core.outboxStatsNow().pending == 0 && !server.isEmpty()
        && core.serverPhase() == TCPSocketHelper::Phase::Connected
        && server.last().first().value<TCPSocketHelper::Phase>() == TCPSocketHelper::Phase::Connected;
}

void TestStation::cardBoundAndSent()
{
    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    StationCore core(m_db.get(), m_timings);
    QSignalSpy frames(m_server.get(), &SimServer::frameReceived);
    QSignalSpy reader(&core, &StationCore::readerChanged);
    QSignalSpy cards(&core, &StationCore::cardRead);
    QSignalSpy answers(&core, &StationCore::bindingAnswered);
    // What a receiver reads back is already the state it is told of.
    QList<bool> seenOpen;
    QList<int> seenCard;
    connect(&core, &StationCore::readerChanged, this, [&] { seenOpen << core.readerOpen(); });
    connect(&core, &StationCore::cardRead, this, [&] { seenCard << core.lastCard(); });

    QVERIFY(!core.readerOpen());
    core.openReader(pty.slavePath(), 57600);
    QVERIFY(reader.wait(5000));
    QCOMPARE(reader.first().first().toBool(), true);
    QCOMPARE(seenOpen, QList<bool> {true});

    QVERIFY(pty.write(QByteArray::fromHex("a00b01001f3c5a78")));
    QVERIFY(cards.wait(5000));
    QCOMPARE(cards.first().first().toInt(), 7996);
    QCOMPARE(seenCard, QList<int> {7996});
    // Not a frame: no card.
    QVERIFY(pty.write(QByteArray::fromHex("a00b01001f3c5a")));

    core.setStationCode("ST01");
    QVERIFY(connectIdle(core));
    QList<long> bound;
    core.bind(QStringLiteral("P9"), QString::number(core.lastCard()), this,
        [&](long status, qint64, const QString &) { bound << status; });
    QTRY_COMPARE_WITH_TIMEOUT(bound, QList<long> {0L}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 5000);
    QCOMPARE(answers.first().first().toBool(), true);
    QCOMPARE(bindings(frames),
        QList<QByteArray> {QByteArrayLiteral("{\"plateNum\":\"P9\",\"vehicleId\":\"7996\"}")});
    QCOMPARE(cards.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(core.outboxStatsNow().pending, 0, 5000);
    QCOMPARE(core.writeFault(), QString());
}

void TestStation::refusedBindingSentAgain()
{
    m_server->setRefuseBindings(true);
    StationCore core(m_db.get(), m_timings);
    QSignalSpy frames(m_server.get(), &SimServer::frameReceived);
    QSignalSpy refused(&core, &StationCore::bindingRefused);
    QSignalSpy changed(&core, &StationCore::outboxChanged);
    QVERIFY(connectIdle(core));

    qint64 seq = 0;
    core.bind(
        QStringLiteral("P1"), QStringLiteral("1"), this, [&](long, qint64 s, const QString &) { seq = s; });
    QTRY_VERIFY_WITH_TIMEOUT(seq > 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 5000);
    QCOMPARE(refused.first(), (QList<QVariant> {QStringLiteral("P1"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(core.outboxStats().refused, 1, 5000);
    QVERIFY(!changed.isEmpty());

    m_server->setRefuseBindings(false);
    int resent = -1;
    core.resend(seq, this, [&](long, int changed, const QString &) { resent = changed; });
    QTRY_COMPARE_WITH_TIMEOUT(resent, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bindings(frames).size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(core.outboxStats().refused, 0, 5000);
    QCOMPARE(core.outboxStatsNow().pending, 0);
    QCOMPARE(refused.count(), 1);
}

void TestStation::settingsSaved()
{
    StationCore core(m_db.get(), m_timings);
    QList<long> saved;
    core.saveSettings({{QStringLiteral("StationCode"), QStringLiteral("站 01")}}, this,
        [&](long status, const QString &) { saved << status; });
    QTRY_COMPARE_WITH_TIMEOUT(saved, QList<long> {0L}, 5000);
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key = 'StationCode'")).toString(),
        QStringLiteral("站 01"));
}

// The history past its keeping time goes when the day changes, and the core says so once it is gone.
void TestStation::historyPrunedAtDayChange()
{
    const QString old = QDate::currentDate().addDays(-200).toString(QStringLiteral("yyyy-MM-dd"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    {
        RawConnection raw(file(), QStringLiteral("history"));
        for (const auto &row : {QStringList {QStringLiteral("1"), old, QStringLiteral("P1")},
                 QStringList {QStringLiteral("2"), today, QStringLiteral("P2")}})
            QVERIFY(
                raw.exec(QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, "
                                        "StateAt, Reason, Attempts) VALUES (%1, '%2 10:00:00', '%3', '1', "
                                        "'sent', '%2 10:00:01', '', 1)")
                             .arg(row.at(0), row.at(1), row.at(2))));
    }
    StationCore core(m_db.get(), m_timings);
    // Armed for the next midnight, and for an hour at most.
    auto *timer = core.findChild<QTimer *>(QStringLiteral("m_HistoryDayTimer"));
    QVERIFY(timer && timer->isActive());
    QVERIFY(timer->remainingTime() <= 3600 * 1000);
    QSignalSpy pruned(&core, &StationCore::historyPruned);
    core.pruneHistory();
    QVERIFY(pruned.isEmpty());
    QVERIFY(pruned.wait(5000));
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum) FROM BindingHistory")).toString(),
        QStringLiteral("P2"));
    QVERIFY(timer->isActive());
}

// The recent bindings are the core's model: read after its own requests, and polled while a binding
// among the rows shown, or one followed, waits, since another program's change (a technician's
// `stationdb outbox clear`) is announced by nothing.
void TestStation::recentBindingsKeptByTheCore()
{
    StationCore core(m_db.get(), m_timings);
    station::RecentHistory *recent = core.recentHistory();
    QVERIFY(recent);
    const station::RecentBindingsModel *model = recent->model();
    recent->setShownRows(3);
    QSignalSpy reads(recent, &station::RecentHistory::historyRead);
    const auto rowState = [model] {
        return model->rows().isEmpty() ? db::BindingState::Unknown : model->rows().first().stateKind();
    };

    // An asker gone by the answer hears nothing; the list shows the binding all the same.
    bool answered = false;
    {
        QObject gone;
        core.bind(QStringLiteral("P1"), QStringLiteral("1"), &gone,
            [&answered](long, qint64, const QString &) { answered = true; });
    }
    QTRY_COMPARE_WITH_TIMEOUT(model->rows().size(), 1, 5000);
    QVERIFY(!answered);
    QCOMPARE(model->rows().first().plate, QStringLiteral("P1"));
    QCOMPARE(rowState(), db::BindingState::Pending);
    QVERIFY(reads.last().first().toBool());
    QVERIFY(recent->isPolling());
    const qint64 seq = model->rows().first().seq;

    // Not among the rows shown: nothing to wait for.
    recent->setShownRows(0);
    reads.clear();
    QVERIFY(reads.wait(5000));
    QVERIFY(!recent->isPolling());
    recent->setShownRows(3);
    recent->refresh();
    QVERIFY(reads.wait(5000));
    QVERIFY(recent->isPolling());

    {
        RawConnection raw(file(), QStringLiteral("technician"));
        QVERIFY(
            raw.exec(QStringLiteral("UPDATE BindingHistory SET State = 'cleared', StateAt = '', Reason = '' "
                                    "WHERE Seq IN (SELECT Seq FROM BindingOutbox)")));
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM BindingOutbox")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowState(), db::BindingState::Cleared, 5000);
    QVERIFY(!recent->isPolling());

    // Followed, a binding is read on until it is sent or refused, whatever its row says now.
    recent->follow(seq);
    recent->refresh();
    reads.clear();
    QVERIFY(reads.wait(5000));
    QVERIFY(recent->isPolling());
    recent->follow(0);
    reads.clear();
    QVERIFY(reads.wait(5000));
    QVERIFY(!recent->isPolling());
}

// Without a database the core still reads cards and talks to the server, and refuses the requests.
void TestStation::withoutDatabase()
{
    StationCore core(nullptr, m_timings);
    QVERIFY(!core.databaseWorker());
    QVERIFY(!core.outboxSender());
    QStringList refused;
    core.bind(QStringLiteral("P1"), QStringLiteral("1"), this,
        [&](long status, qint64, const QString &) { refused << QStringLiteral("bind %1").arg(status); });
    core.resend(1, this,
        [&](long status, int, const QString &) { refused << QStringLiteral("resend %1").arg(status); });
    core.saveSettings(
        {}, this, [&](long status, const QString &) { refused << QStringLiteral("save %1").arg(status); });
    core.readSettings({QStringLiteral("ServerIP")}, this,
        [&](const db::SettingsRead &read) { refused << QStringLiteral("read %1").arg(read.status); });
    core.lookupBinding(QStringLiteral("P1"), QStringLiteral("1"), this,
        [&](const db::BindingLookup &lookup) { refused << QStringLiteral("lookup %1").arg(lookup.status); });
    QTRY_COMPARE_WITH_TIMEOUT(
        refused.join(QLatin1Char('|')), QStringLiteral("bind -1|resend -1|save -1|read -1|lookup -1"), 5000);
    QVERIFY(!core.hasDatabase());
    QCOMPARE(core.recentHistory()->model()->rowCount(), 0);
    QCOMPARE(core.outboxStatsNow().pending, 0);
    core.connectServer(QStringLiteral("127.0.0.1"), long(m_server->serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(core.serverPhase() == TCPSocketHelper::Phase::Connected, 5000);
}

// Without a database the answers come from the event loop, not while the asker is still asking, and
// not at all once the asker is gone; there is no history to prune.
void TestStation::withoutDatabaseAnswersLater()
{
    StationCore core(nullptr, m_timings);
    QVERIFY(!core.findChild<QTimer *>(QStringLiteral("m_HistoryDayTimer")));
    QSignalSpy pruned(&core, &StationCore::historyPruned);
    core.pruneHistory();
    QStringList answers;
    {
        // Asked first, so it would come first.
        QObject gone;
        core.bind(QStringLiteral("P2"), QStringLiteral("2"), &gone,
            [&answers](long, qint64, const QString &) { answers << QStringLiteral("gone"); });
    }
    core.bind(QStringLiteral("P1"), QStringLiteral("1"), this,
        [&answers](long status, qint64 seq, const QString &) {
            answers << QStringLiteral("bind %1 %2").arg(status).arg(seq);
        });
    core.resend(1, this, [&answers](long status, int changed, const QString &) {
        answers << QStringLiteral("resend %1 %2").arg(status).arg(changed);
    });
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(
        answers, (QStringList {QStringLiteral("bind -1 0"), QStringLiteral("resend -1 0")}), 5000);
    QVERIFY(pruned.isEmpty());
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
