#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "DatabaseCheck.h"
#include "DatabaseWorker.h"
#include "SqliteAssistant.h"
#include "DatabaseLogGuard.h"
#include "FileWatch.h"
#include "dbtestutil.h"
#include "stationrun.h"

namespace {

// The test program started again as a child: DBWORKER_CHILD says what it does with DBWORKER_FILE.
const char *const kChildMode = "DBWORKER_CHILD";
// runChild() sets this to the full path of the test's database.
const char *const kChildFile = "DBWORKER_FILE";
// Rows of a group acknowledgement at most, and how long a group waits at most.
const int kGroupRows = 100;
// Either limit can be reached first: with a reply every millisecond or slower, 100 rows take about
// as long as these 100 ms.
const int kGroupMs = 100;

// Lines are the child's one way to report, and the parent counts them while the child is still
// running.
void childLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output is a pipe here and would be buffered in blocks. Without the flush the parent
    // would see lines late, and a kill would take those still in the buffer with it.
    std::fflush(stdout);
}

// Drains the outbox as the sender does, one row in flight (its "reply" comes a millisecond later),
// the taken rows recorded in groups of up to kGroupRows or kGroupMs; no further row goes while a
// group is being recorded, so a crash sends at most one group again. Prints "sent N" for each row
// handed to the "server".
class DrainChild : public QObject
{
public:
    explicit DrainChild(const QString &file)
        : m_worker(file)
    {
        m_groupTimer.setSingleShot(true);
        m_groupTimer.setInterval(kGroupMs);
        connect(&m_groupTimer, &QTimer::timeout, this, [this] {
            // The row in flight joins the group first.
            if (m_inFlight)
                m_due = true;
            else
                flush();
        });
        m_worker.start();
        readAfter(0);
    }

private:
    void readAfter(qint64 seq)
    {
        m_worker.nextPending(seq, 50, this, [this](long status, const QVector<BindingOutboxRow> &rows) {
            if (status != 0) {
                QCoreApplication::exit(3);
                return;
            }
            m_rows = rows;
            sendNext();
        });
    }

    void sendNext()
    {
        if (m_recording)
            return;
        if (m_rows.isEmpty()) {
            if (!m_group.isEmpty()) {
                flush();
                return;
            }
            if (m_asked == m_last) {
                QCoreApplication::exit(0);
                return;
            }
            m_asked = m_last;
            readAfter(m_last);
            return;
        }
        const BindingOutboxRow row = m_rows.takeFirst();
        childLine("sent " + row.epc.toUtf8());
        m_inFlight = true;
        QTimer::singleShot(1, this, [this, row] {
            m_inFlight = false;
            m_last = row.seq;
            m_group << row.seq;
            if (!m_groupTimer.isActive())
                m_groupTimer.start();
            if (m_group.size() >= kGroupRows || m_due)
                flush();
            else
                sendNext();
        });
    }

    void flush()
    {
        m_groupTimer.stop();
        m_due = false;
        if (m_group.isEmpty() || m_recording)
            return;
        m_recording = true;
        m_worker.markTaken(m_group, this, [this](long status, int, const QString &) {
            if (status != 0) {
                QCoreApplication::exit(4);
                return;
            }
            m_recording = false;
            sendNext();
        });
        m_group.clear();
    }

    DatabaseWorker m_worker;
    QTimer m_groupTimer;
    QVector<BindingOutboxRow> m_rows;
    QList<qint64> m_group;
    // The Seq of the last row the server took, from which the next page continues.
    qint64 m_last = 0;
    qint64 m_asked = -1;
    bool m_recording = false;
    bool m_inFlight = false;
    bool m_due = false;
};

// Binds "K<n>" to card n for n = 1, 2, ... through the worker, one after another, and prints
// "saved N" once the bind's commit returned.
class BindChild : public QObject
{
public:
    explicit BindChild(const QString &file)
        : m_worker(file)
    { }

    void run()
    {
        if (m_failed)
            return;
        m_worker.start();
        next();
    }

protected:
    DatabaseWorker &worker() { return m_worker; }
    // Ends with this status instead of binding.
    void fail(int status)
    {
        m_failed = true;
        QCoreApplication::exit(status);
    }
    // After each saved bind, before the next.
    virtual void saved() { }

private:
    void next()
    {
        ++m_n;
        m_worker.bind(QStringLiteral("K%1").arg(m_n), QString::number(m_n), this,
            [this](long status, qint64, const QString &) {
                if (status != 0) {
                    QCoreApplication::exit(3);
                    return;
                }
                childLine("saved " + QByteArray::number(m_n));
                saved();
                next();
            });
    }

    DatabaseWorker m_worker;
    int m_n = 0;
    bool m_failed = false;
};

// BindChild's binds with the station's two connections (the window's and the worker's) and the
// guard of their write-ahead log: prints "saved N" as BindChild, "recovered" once the guard opened
// both again, and ends with status 3 at a failed bind.
class GuardedBindChild : public BindChild
{
public:
    explicit GuardedBindChild(const QString &file)
        : BindChild(file)
    {
        m_window.setDatabaseName(file);
        m_window.setConnectionName(QStringLiteral("window"));
        if (m_window.connectSql() != 0) {
            fail(4);
            return;
        }
        m_guard = std::make_unique<DatabaseLogGuard>(&m_window, &worker(), FileWatch::DefaultIntervalMs);
        connect(m_guard.get(), &DatabaseLogGuard::recovered, this,
            [](bool ok) { childLine(ok ? "recovered" : "not recovered"); });
    }

private:
    // The window reads beside the binds, as the recent list does.
    void saved() override { m_window.Select_SystemConfigInfo(QStringLiteral("ServerIP")); }

    SqliteAssistant m_window;
    std::unique_ptr<DatabaseLogGuard> m_guard;
};

int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString file = qEnvironmentVariable(kChildFile);
    const QByteArray mode = qgetenv(kChildMode);
    std::unique_ptr<QObject> child;
    if (mode == "drain") {
        child = std::make_unique<DrainChild>(file);
    } else if (mode == "bind" || mode == "guarded bind") {
        auto binder =
            mode == "bind" ? std::make_unique<BindChild>(file) : std::make_unique<GuardedBindChild>(file);
        binder->run();
        child = std::move(binder);
    } else {
        return 2;
    }
    return app.exec();
}

// Lateness of a timer on the test thread: the loop keeps turning while the worker waits.
class TickMeter : public QObject
{
public:
    TickMeter()
    {
        // Millisecond accuracy, so that a gap tells about the event loop and not about the timer's
        // own tolerance.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++ticks;
            // restart() returns the time since the last tick and sets the clock back in one step,
            // so no time falls between two measurements.
            longestGap = qMax(longestGap, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    int ticks = 0;
    qint64 longestGap = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
};

struct Reply
{
    QString what;
    long status;
};

} // namespace

class TestDbWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lockedFileDoesNotHoldTheLoop_data();
    void lockedFileDoesNotHoldTheLoop();
    void resultsInOrder();
    void emptyArgumentsAndClosedWorker();
    void answersReachTheAsker();
    void writesAnsweredToTheAsker();
    void startCheck_data();
    void startCheck();
    void pruneHistory();
    void stopFinishesQueuedWork();
    void groupAcknowledgementSurvivesAKill();
    void bindsToldAboutSurviveAKill();
    void walRemovedDuringBinds_data();
    void walRemovedDuringBinds();
    void stationdbBesideAWriter_data();
    void stationdbBesideAWriter();
    void backupWhileBinding();
    void readByAnotherUser();
    void cleanStationExitLeavesTheFileComplete();

private:
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    std::unique_ptr<DatabaseWorker> worker();
    // An answer that notes `what` it answered, in m_replies in the order the answers arrived.
    auto noted(const QString &what)
    {
        return [this, what](long status, const auto &...) { m_replies << Reply {what, status}; };
    }
    // The child's "<word> N" lines until it ends, or until `killAt` of them came (then SIGKILL).
    QList<int> runChild(const QByteArray &mode, const QByteArray &word, int killAt, int *exitCode);
    QString consistency();

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<Reply> m_replies;
    int m_counter = 0;
};

// The schema is made through a connection of its own, before any worker exists, so the workers
// find a complete database.
void TestDbWorker::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_replies.clear();
    RawConnection raw(file(), QStringLiteral("schema"));
    QVERIFY(raw.makeSchema());
}

namespace {
// Settings a station could connect with, so that `stationdb check` judges the file alone.
bool writeUsableSettings(const QString &file)
{
    RawConnection raw(file, QStringLiteral("settings"));
    return raw.exec(QStringLiteral(
        "INSERT OR REPLACE INTO SystemConfigInfo (Key, Value) VALUES ('ServerIP', '10.0.0.7'), "
        "('ServerProt', '40008'), ('ComName', 'ttyS0'), ('ComBund', '57600'), "
        "('SignKey', '123456')"));
}
} // namespace

void TestDbWorker::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<DatabaseWorker> TestDbWorker::worker()
{
    auto w = std::make_unique<DatabaseWorker>(file());
    w->setConnectionName(QStringLiteral("worker_%1").arg(++m_counter));
    return w;
}

void TestDbWorker::lockedFileDoesNotHoldTheLoop_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("bind") << "bind";
    QTest::newRow("settings save") << "settings";
}

// Another program holds the write lock for 1.5 s: the request waits in the worker's thread while the
// test thread's timer keeps ticking, and it is done once the lock is let go.
void TestDbWorker::lockedFileDoesNotHoldTheLoop()
{
    QFETCH(QString, request);
    const int holdMs = 1500;
    auto w = worker();
    QSignalSpy opened(w.get(), &DatabaseWorker::SendOpened);
    w->start();
    QVERIFY(opened.wait(5000));
    QCOMPARE(opened.first().at(0).value<long>(), 0L);

    RawConnection locker(file(), QStringLiteral("locker"));
    QVERIFY(locker.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QVERIFY(locker.exec(QStringLiteral("INSERT INTO GoodTypeInfo (Name) VALUES ('coal')")));
    bool released = false;
    QTimer::singleShot(holdMs, this, [&] { released = locker.exec(QStringLiteral("COMMIT")); });
    TickMeter meter;
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    long status = 1;
    qint64 seq = 0;
    if (request == QLatin1String("bind")) {
        w->bind(
            QStringLiteral("京A12345"), QStringLiteral("7996"), this, [&](long s, qint64 q, const QString &) {
                status = s;
                seq = q;
                answered = true;
            });
    } else {
        w->saveSettings({{QStringLiteral("ServerIP"), QStringLiteral("10.0.0.2")},
                            {QStringLiteral("ServerProt"), QStringLiteral("40009")}},
            this, [&](long s, const QString &) {
                status = s;
                answered = true;
            });
    }
    QTRY_VERIFY_WITH_TIMEOUT(answered, DatabaseWorker::DefaultBusyTimeoutMs);
    QVERIFY(released);
    QVERIFY2(clock.elapsed() >= holdMs - 50, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status, 0L);
    // Had the request run on this thread, the timer would have stood still for the whole 1.5 s.
    QVERIFY2(meter.ticks >= holdMs / 20 / 3, qPrintable(QString::number(meter.ticks)));
    QVERIFY2(meter.longestGap < holdMs / 2, qPrintable(QString::number(meter.longestGap)));
    w->stop();

    RawConnection raw(file(), QStringLiteral("after"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM GoodTypeInfo")).toInt(), 1);
    if (request == QLatin1String("bind")) {
        QVERIFY(seq > 0);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT Epc FROM CarIDConfigInfo WHERE CarPlnum = '京A12345'"))
                     .toString(),
            QStringLiteral("7996"));
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 1);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT State FROM BindingHistory")).toString(),
            QStringLiteral("pending"));
    } else {
        QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(Key || '=' || Value, ' ') FROM "
                                           "(SELECT * FROM SystemConfigInfo ORDER BY Key)"))
                     .toString(),
            QStringLiteral("ServerIP=10.0.0.2 ServerProt=40009"));
    }
}

// Every kind of request, mixed: each answered once, in the order asked, with what the ones before
// it did.
void TestDbWorker::resultsInOrder()
{
    auto w = worker();
    QVector<BindingOutboxRow> pending;
    BindingOutboxStats stats;
    QVector<BindingHistoryRow> history;
    const auto pendingRead = [&](long status, const QVector<BindingOutboxRow> &rows) {
        pending = rows;
        m_replies << Reply {QStringLiteral("pending"), status};
    };
    // Asked before the thread runs: they wait for the open.
    for (int i = 1; i <= 5; ++i)
        w->bind(QStringLiteral("京A0000%1").arg(i), QString::number(i), this, noted(QStringLiteral("bound")));
    w->start();
    w->nextPending(0, 10, this, pendingRead);
    QTRY_COMPARE_WITH_TIMEOUT(m_replies.size(), 6, 10000);
    QCOMPARE(pending.size(), 5);
    QCOMPARE(pending.at(0).plate, QStringLiteral("京A00001"));
    w->markTaken({pending.at(0).seq, pending.at(1).seq}, this, noted(QStringLiteral("changed")));
    w->markRefused(pending.at(2).seq, QStringLiteral("服务器拒绝"), this, noted(QStringLiteral("changed")));
    w->markAttempt(
        pending.at(3).seq, QStringLiteral("connection lost"), this, noted(QStringLiteral("changed")));
    w->nextPending(pending.at(3).seq, 10, this, pendingRead);
    w->outboxStats(this, [&](long status, const BindingOutboxStats &s) {
        stats = s;
        m_replies << Reply {QStringLiteral("stats"), status};
    });
    w->saveSettings(
        {{QStringLiteral("ComName"), QStringLiteral("COM3")}}, this, noted(QStringLiteral("saved")));
    w->requeue(pending.at(2).seq, this, noted(QStringLiteral("changed")));
    w->latestHistory(10, this, [&](long status, const QVector<BindingHistoryRow> &rows, const QString &) {
        history = rows;
        m_replies << Reply {QStringLiteral("history"), status};
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_replies.size(), 14, 10000);
    QStringList kinds;
    for (const Reply &reply : qAsConst(m_replies)) {
        kinds << reply.what;
        QCOMPARE(reply.status, 0L);
    }
    // Each answered once, in the order asked.
    QCOMPARE(kinds.join(QLatin1Char(' ')),
        QStringLiteral("bound bound bound bound bound pending changed changed "
                       "changed pending stats saved changed history"));
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().plate, QStringLiteral("京A00005"));
    QCOMPARE(stats.pending, 2);
    QCOMPARE(stats.refused, 1);
    QCOMPARE(history.size(), 5);
    QStringList states;
    for (const BindingHistoryRow &row : qAsConst(history))
        states << row.plate.right(1) + QLatin1Char('=') + row.state + QLatin1Char('/')
                + QString::number(row.attempts);
    QCOMPARE(states.join(QLatin1Char(' ')),
        QStringLiteral("5=pending/0 4=pending/1 3=pending/1 2=sent/1 1=sent/1"));
}

void TestDbWorker::emptyArgumentsAndClosedWorker()
{
    auto w = worker();
    QStringList answers;
    const auto bound = [&](long status, qint64 seq, const QString &cause) {
        answers << QStringLiteral("bound %1 %2 %3").arg(status).arg(seq).arg(cause);
    };
    w->start();
    w->bind(QStringLiteral("京A12345"), QString(), this, bound);
    w->markTaken({}, this, [&](long status, int count, const QString &) {
        answers << QStringLiteral("taken %1 %2").arg(status).arg(count);
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
    QCOMPARE(answers.join(QLatin1Char('|')), QStringLiteral("bound -2 0 配置信息不能为空|taken -2 0"));
    w->stop();
    QVERIFY(!w->isRunning());
    w->bind(QStringLiteral("京A12345"), QStringLiteral("1"), this, bound);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 5000);
    QCOMPARE(answers.last(), QStringLiteral("bound -1 0 数据库未打开"));

    // A file that cannot be opened: every request is answered, with -1.
    DatabaseWorker missing(m_dir->filePath(QStringLiteral("no-such-file")));
    QSignalSpy opened(&missing, &DatabaseWorker::SendOpened);
    missing.start();
    missing.bind(QStringLiteral("京A12345"), QStringLiteral("1"), this, bound);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 5000);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().at(0).value<long>(), -1L);
    QVERIFY(!opened.first().at(1).toString().isEmpty());
    QVERIFY(answers.last().startsWith(QStringLiteral("bound -1 0 ")));
}

// The requests answered by a callback: to the one who asked only, in order with the others, never
// to a context that is gone, and as failures once the worker has stopped.
void TestDbWorker::answersReachTheAsker()
{
    auto w = worker();
    w->start();
    QStringList order;
    QObject asker;
    w->bind(QStringLiteral("京A00001"), QStringLiteral("7"), &asker,
        [&](long, qint64, const QString &) { order << QStringLiteral("bound"); });
    db::BindingLookup lookup;
    w->lookupBinding(
        QStringLiteral("京A00001"), QStringLiteral("7"), &asker, [&](const db::BindingLookup &l) {
            lookup = l;
            order << QStringLiteral("lookup");
        });
    db::SettingsRead read;
    w->saveSettings({{QStringLiteral("ServerIP"), QStringLiteral("10.0.0.9")}}, &asker,
        [&](long status, const QString &) { order << QStringLiteral("saved %1").arg(status); });
    w->readSettings(
        {QStringLiteral("ServerIP"), QStringLiteral("NoSuchKey")}, &asker, [&](const db::SettingsRead &r) {
            read = r;
            order << QStringLiteral("read");
        });
    // Its asker gone before the answer: nothing is called.
    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    w->outboxStats(gone.get(), [&](long, const BindingOutboxStats &) { goneCalled = true; });
    gone.reset();
    BindingOutboxStats stats;
    w->outboxStats(&asker, [&](long status, const BindingOutboxStats &s) {
        stats = s;
        order << QStringLiteral("stats %1").arg(status);
    });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 10000);
    QCOMPARE(order.join(QLatin1Char(' ')), QStringLiteral("bound lookup saved 0 read stats 0"));
    QVERIFY(!goneCalled);
    QCOMPARE(lookup.status, 0L);
    QCOMPARE(lookup.plateCard, QStringLiteral("7"));
    QCOMPARE(lookup.cardPlates, QStringList {QStringLiteral("京A00001")});
    QCOMPARE(read.status, 0L);
    QCOMPARE(read.values.keys(), QStringList {QStringLiteral("ServerIP")});
    QCOMPARE(read.value(QStringLiteral("ServerIP")), QStringLiteral("10.0.0.9"));
    QCOMPARE(stats.pending, 1);
    // Every request counts: one made while another was answered shows.
    const quint64 made = w->requestsMade();
    w->readSettings({}, &asker, [](const db::SettingsRead &) {});
    QCOMPARE(w->requestsMade(), made + 1);

    // A failed read is told as one, with the cause.
    {
        RawConnection raw(file(), QStringLiteral("drop"));
        QVERIFY(raw.exec(QStringLiteral("DROP TABLE CarIDConfigInfo")));
    }
    bool failed = false;
    w->lookupBinding(
        QStringLiteral("京A00001"), QStringLiteral("7"), &asker, [&](const db::BindingLookup &l) {
            failed = l.status == -1 && !l.cause.isEmpty() && l.plateCard.isEmpty();
            order << QStringLiteral("failed lookup");
        });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 6, 10000);
    QVERIFY(failed);

    w->stop();
    db::SettingsRead late;
    late.status = 0;
    bool lateCalled = false;
    w->readSettings({QStringLiteral("ServerIP")}, &asker, [&](const db::SettingsRead &r) {
        late = r;
        lateCalled = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(lateCalled, 5000);
    QCOMPARE(late.status, -1L);
    QCOMPARE(late.cause, QStringLiteral("数据库未打开"));
    QVERIFY(late.values.isEmpty());
}

// The page's writes and reads answered by a callback: the asker gets the result (a bind's Seq, the
// history row it made, the resend's count, the pruning), in the order asked, and nothing is broadcast
// to the other receivers; a gone asker is not called, a stopped worker fails each.
void TestDbWorker::writesAnsweredToTheAsker()
{
    auto w = worker();
    QSignalSpy appended(w.get(), &DatabaseWorker::outboxAppended);
    w->start();
    QObject asker;
    QStringList order;
    qint64 seq = 0;
    w->bind(QStringLiteral("京A00001"), QStringLiteral("7"), &asker,
        [&](long status, qint64 s, const QString &cause) {
            seq = s;
            order << QStringLiteral("bound %1 %2").arg(status).arg(cause.isEmpty());
        });
    w->bind(QStringLiteral("京A00002"), QString(), &asker, [&](long status, qint64 s, const QString &cause) {
        order << QStringLiteral("empty %1 %2 %3").arg(status).arg(s).arg(cause);
    });
    QVector<BindingHistoryRow> rows;
    w->latestHistory(10, &asker, [&](long status, const QVector<BindingHistoryRow> &r, const QString &) {
        rows = r;
        order << QStringLiteral("rows %1").arg(status);
    });
    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    w->bind(QStringLiteral("京A00003"), QStringLiteral("9"), gone.get(),
        [&](long, qint64, const QString &) { goneCalled = true; });
    gone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 10000);
    QCOMPARE(order.join(QLatin1Char('|')), QStringLiteral("bound 0 1|empty -2 0 配置信息不能为空|rows 0"));
    QVERIFY(seq > 0);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().seq, seq);
    QCOMPARE(rows.first().plate, QStringLiteral("京A00001"));
    // The sender is told of every row that joined the outbox, the gone asker's too, not of a refused one.
    QTRY_COMPARE_WITH_TIMEOUT(appended.size(), 2, 10000);

    // The one bound with its asker gone was still written: only its answer was dropped.
    order.clear();
    int requeued = -1;
    w->requeue(seq, &asker, [&](long status, int n, const QString &) {
        requeued = n;
        order << QStringLiteral("requeued %1").arg(status);
    });
    int missing = -1;
    w->requeue(seq + 1000, &asker, [&](long status, int n, const QString &) {
        missing = n;
        order << QStringLiteral("missing %1").arg(status);
    });
    int removed = -1;
    w->pruneHistory(&asker, [&](long status, int n, const QString &) {
        removed = n;
        order << QStringLiteral("pruned %1").arg(status);
    });
    w->latestHistory(10, &asker, [&](long, const QVector<BindingHistoryRow> &r, const QString &) {
        rows = r;
        order << QStringLiteral("rows");
    });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 10000);
    QCOMPARE(order.join(QLatin1Char('|')), QStringLiteral("requeued 0|missing 0|pruned 0|rows"));
    QCOMPARE(requeued, 1);
    QCOMPARE(missing, 0);
    QCOMPARE(removed, 0);
    QCOMPARE(appended.size(), 3);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.first().plate, QStringLiteral("京A00003"));
    QVERIFY(!goneCalled);
    // Nothing is broadcast but the worker's own news: its connection, its log, a row for the sender.
    QStringList broadcasts;
    const QMetaObject &meta = DatabaseWorker::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            broadcasts << QString::fromLatin1(meta.method(i).name());
    }
    QCOMPARE(broadcasts.join(QLatin1Char(' ')), QStringLiteral("SendOpened SendLogFileLost outboxAppended"));

    w->stop();
    order.clear();
    w->bind(QStringLiteral("京A00004"), QStringLiteral("4"), &asker,
        [&](long status, qint64 s, const QString &cause) {
            order << QStringLiteral("bound %1 %2 %3").arg(status).arg(s).arg(cause);
        });
    w->latestHistory(10, &asker, [&](long status, const QVector<BindingHistoryRow> &r, const QString &cause) {
        order << QStringLiteral("rows %1 %2 %3").arg(status).arg(r.size()).arg(cause);
    });
    w->requeue(seq, &asker, [&](long status, int n, const QString &cause) {
        order << QStringLiteral("requeued %1 %2 %3").arg(status).arg(n).arg(cause);
    });
    w->pruneHistory(&asker, [&](long status, int n, const QString &cause) {
        order << QStringLiteral("pruned %1 %2 %3").arg(status).arg(n).arg(cause);
    });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 5000);
    QCOMPARE(order.join(QLatin1Char('|')),
        QStringLiteral("bound -1 0 数据库未打开|rows -1 0 数据库未打开|requeued -1 0 数据库未打开|"
                       "pruned -1 0 数据库未打开"));
}

void TestDbWorker::startCheck_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ok");
    QTest::newRow("sound") << "sound" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("no settings table") << "nosettings" << false;
}

// The start's check in the worker's thread: the settings asked for and the history pruned when the
// file can be used, the check's fault when it cannot; answered even without an open connection.
void TestDbWorker::startCheck()
{
    QFETCH(QString, how);
    QFETCH(bool, ok);
    QString path = file();
    if (how == QLatin1String("missing"))
        path = m_dir->filePath(QStringLiteral("no-such-file"));
    QVERIFY(writeUsableSettings(file()));
    {
        RawConnection raw(file(), QStringLiteral("prepare"));
        if (how == QLatin1String("nosettings"))
            QVERIFY(raw.exec(QStringLiteral("DROP TABLE SystemConfigInfo")));
        QVERIFY(raw.exec(
            QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, StateAt, "
                           "Reason, Attempts) VALUES (1, '2020-01-01 08:00:00', '京A1', '1', 'sent', "
                           "'2020-01-01 08:00:01', '', 1)")));
    }
    DatabaseWorker w(path);
    w.start();
    bool answered = false;
    db::StartReport report;
    QObject asker;
    w.checkAtStart(
        200, {QStringLiteral("ServerIP"), QStringLiteral("SignKey")}, &asker, [&](const db::StartReport &r) {
            report = r;
            answered = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(report.check.has_value());
    QCOMPARE(report.ok(), ok);
    if (!ok) {
        QCOMPARE(report.check->fault(),
            how == QLatin1String("missing") ? DatabaseCheck::Fault::Missing
                                            : DatabaseCheck::Fault::NoSettings);
        QVERIFY(report.settings.values.isEmpty());
        return;
    }
    QCOMPARE(report.settings.status, 0L);
    QCOMPARE(report.settings.value(QStringLiteral("ServerIP")), QStringLiteral("10.0.0.7"));
    QCOMPARE(report.settings.value(QStringLiteral("SignKey")), QStringLiteral("123456"));
    QCOMPARE(report.pruned, 1);
    w.stop();
    RawConnection raw(file(), QStringLiteral("after"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM BindingHistory")).toInt(), 0);
}

// The history past its keeping time (180 days without the setting) goes, a binding still waiting in the
// outbox keeps its history whatever its age; the answer says how many rows went.
void TestDbWorker::pruneHistory()
{
    {
        RawConnection raw(file(), QStringLiteral("rows"));
        const auto daysAgo = [](int days) {
            return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd 12:00:00"));
        };
        QSqlQuery outbox(raw.db());
        QVERIFY(outbox.prepare(QStringLiteral(
            "INSERT INTO BindingOutbox (Seq, CarPlnum, Epc, CreatedAt) VALUES (3, 'waiting', '3', ?)")));
        outbox.addBindValue(daysAgo(300));
        QVERIFY(outbox.exec());
        const QList<QPair<QString, int>> rows {
            {QStringLiteral("old"), 200}, {QStringLiteral("recent"), 179}, {QStringLiteral("waiting"), 300}};
        for (int i = 0; i < rows.size(); ++i) {
            QSqlQuery q(raw.db());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, "
                                             "State) VALUES (?, ?, ?, '1', ?)")));
            q.addBindValue(i + 1);
            q.addBindValue(daysAgo(rows.at(i).second));
            q.addBindValue(rows.at(i).first);
            q.addBindValue(i == 2 ? QStringLiteral("pending") : QStringLiteral("sent"));
            QVERIFY(q.exec());
        }
    }
    auto w = worker();
    QStringList pruned;
    const auto removed = [&](long status, int count, const QString &cause) {
        pruned << QStringLiteral("%1 %2 %3").arg(status).arg(count).arg(cause);
    };
    w->start();
    w->pruneHistory(this, removed);
    w->pruneHistory(this, removed);
    QTRY_COMPARE_WITH_TIMEOUT(pruned.size(), 2, 10000);
    // Nothing left to remove the second time.
    QCOMPARE(pruned.join(QLatin1Char('|')), QStringLiteral("0 1 |0 0 "));
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum) FROM (SELECT CarPlnum FROM BindingHistory "
                                  "ORDER BY Seq)"))
            .toString(),
        QStringLiteral("recent,waiting"));

    // Stopped, it is answered with -1 and the closed connection's words.
    w->stop();
    w->pruneHistory(this, removed);
    QTRY_COMPARE_WITH_TIMEOUT(pruned.size(), 3, 5000);
    QCOMPARE(pruned.at(2), QStringLiteral("-1 0 数据库未打开"));
}

// Stopped with 200 binds queued: each one is committed whole and answered, then the log is folded
// into the file, so KV_DATA copied alone holds them all.
void TestDbWorker::stopFinishesQueuedWork()
{
    auto w = worker();
    w->start();
    // Each answer: the bind it answers, its status and its Seq.
    QStringList bound;
    for (int i = 1; i <= 200; ++i) {
        w->bind(QStringLiteral("P%1").arg(i), QString::number(i), this,
            [&bound, i](long status, qint64 seq, const QString &) {
                bound << QStringLiteral("%1 %2 %3").arg(i).arg(status).arg(seq);
            });
    }
    w->stop();
    QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 200, 10000);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(bound.at(i), QStringLiteral("%1 0 %1").arg(i + 1));
    QVERIFY(!QFileInfo::exists(file() + QStringLiteral("-wal"))
        || QFileInfo(file() + QStringLiteral("-wal")).size() == 0);

    QTemporaryDir copy;
    QVERIFY(QFile::copy(file(), copy.filePath(QStringLiteral("KV_DATA"))));
    RawConnection raw(copy.filePath(QStringLiteral("KV_DATA")), QStringLiteral("copy"));
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 200);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingHistory")).toInt(), 200);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")).toInt(), 200);
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
}

// killAt 0 lets the child run to its end. exitCode becomes -1 for a child that was killed or
// crashed, and it is not written at all if the child does not start.
QList<int> TestDbWorker::runChild(const QByteArray &mode, const QByteArray &word, int killAt, int *exitCode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(mode));
    env.insert(QString::fromLatin1(kChildFile), file());
    child.setProcessEnvironment(env);
    // The child's error output goes straight to the test's own, which leaves just the counted
    // lines to parse.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QList<int> numbers;
    QByteArray buffer;
    bool killed = false;
    // Runs whenever output arrives while the spy below waits, so the kill comes during the child's
    // work and not after it.
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        buffer += child.readAllStandardOutput();
        int end;
        // Output arrives in arbitrary pieces. From "sent 12\nsen" the first line is taken and
        // "sen" stays in the buffer until the rest has come.
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            // For "sent 12" the word has four letters and the number starts at position 5. Lines
            // that begin with another word are passed over.
            if (line.startsWith(word + ' '))
                numbers << line.mid(word.size() + 1).toInt();
        }
        // Several lines can come in one piece, and the child prints on until the signal reaches
        // it. The list can thus be longer than killAt, and the tests ask for "at least".
        if (killAt > 0 && !killed && numbers.size() >= killAt) {
            killed = true;
            ::kill(pid_t(child.processId()), SIGKILL);
        }
    });
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted(10000))
        return {};
    qRegisterMetaType<QProcess::ExitStatus>();
    // finished is overloaded in this Qt, so the version with the exit status has to be picked out
    // by its arguments.
    QSignalSpy finished(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    finished.wait(120000);
    buffer += child.readAllStandardOutput();
    // Collects what a child that ended by itself left in the buffer, including a last line without
    // a line end.
    if (!killed) {
        for (const QByteArray &line : buffer.split('\n')) {
            if (line.startsWith(word + ' '))
                numbers << line.mid(word.size() + 1).toInt();
        }
    }
    *exitCode = child.exitStatus() == QProcess::CrashExit ? -1 : child.exitCode();
    return numbers;
}

// The outbox and the history tell the same: a row is in the outbox exactly while its history is not sent.
QString TestDbWorker::consistency()
{
    RawConnection raw(file(), QStringLiteral("consistency_%1").arg(++m_counter));
    // Both brackets are 0 or 1, and being equal is the error: a row marked sent that is still in
    // the outbox gives 1 = 1, a pending row that is gone from it gives 0 = 0.
    const int wrong =
        raw.scalar(QStringLiteral("SELECT count(*) FROM BindingHistory h WHERE (h.State = 'sent') = "
                                  "(h.Seq IN (SELECT Seq FROM BindingOutbox))"))
            .toInt();
    // The first query walks through the history and cannot notice an outbox row that has none, so
    // those are counted separately.
    const int missing = raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox WHERE Seq NOT IN "
                                                  "(SELECT Seq FROM BindingHistory)"))
                            .toInt();
    return QStringLiteral("%1 disagree, %2 without history").arg(wrong).arg(missing);
}

// A drain of 1,000 rows with groups of acknowledgements, the drainer killed half-way: after the
// restart every row has gone at least once, in order, at most one group twice, none lost.
void TestDbWorker::groupAcknowledgementSurvivesAKill()
{
    {
        RawConnection raw(file(), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 1000));
        // The outbox was filled directly and not by binds, so the matching history has to be
        // added. Without it the drain would start from a state that consistency() rejects.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc) "
                                        "SELECT Seq, CreatedAt, CarPlnum, Epc FROM BindingOutbox")));
    }
    int exitCode = 0;
    const QList<int> first = runChild("drain", "sent", 500, &exitCode);
    QCOMPARE(exitCode, -1);
    // Fewer than 1000 rows shows that the kill really came in the middle of the work.
    QVERIFY2(first.size() >= 500 && first.size() < 1000, qPrintable(QString::number(first.size())));
    const QString none = QStringLiteral("0 disagree, 0 without history");
    QCOMPARE(consistency(), none);
    int left = 0;
    {
        RawConnection raw(file(), QStringLiteral("left"));
        left = raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt();
    }
    // With 500 rows sent, at most one group of 100 was not yet recorded. So at least 400 have left
    // the outbox and no more than 600 remain.
    QVERIFY2(left > 0 && left <= 1000 - (500 - kGroupRows), qPrintable(QString::number(left)));

    const QList<int> second = runChild("drain", "sent", 0, &exitCode);
    QCOMPARE(exitCode, 0);
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(first.at(i), i + 1);
    QVERIFY(!second.isEmpty());
    // The second run has no gaps within itself either: each number is the one before it plus one.
    for (int i = 1; i < second.size(); ++i)
        QCOMPARE(second.at(i), second.at(i - 1) + 1);
    QCOMPARE(second.last(), 1000);
    // Nothing skipped, and what goes twice is at most the one group not yet recorded.
    QVERIFY2(second.first() <= first.last() + 1,
        qPrintable(QStringLiteral("%1 after %2").arg(second.first()).arg(first.last())));
    // If the first run ended at row 540, the second may begin at 441 at the earliest: 540 - 441 +
    // 1 = 100 rows sent twice.
    QVERIFY2(first.last() - second.first() + 1 <= kGroupRows,
        qPrintable(QStringLiteral("%1 rows again").arg(first.last() - second.first() + 1)));
    // The second run sends each row it found in the outbox exactly once.
    QCOMPARE(second.size(), left);
    QCOMPARE(consistency(), none);
    RawConnection raw(file(), QStringLiteral("end"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 0);
    // Attempts is 1 even for the rows that went twice, as the first sending was cut off before it
    // could be recorded.
    QCOMPARE(raw.scalar(QStringLiteral(
                            "SELECT count(*) FROM BindingHistory WHERE State = 'sent' AND Attempts = 1"))
                 .toInt(),
        1000);
}

// Binds one after another, killed after 300 were reported saved: every one reported is in the file,
// whole, and at most the one in flight besides.
void TestDbWorker::bindsToldAboutSurviveAKill()
{
    int exitCode = 0;
    const QList<int> saved = runChild("bind", "saved", 300, &exitCode);
    QCOMPARE(exitCode, -1);
    QVERIFY(saved.size() >= 300);
    QCOMPARE(consistency(), QStringLiteral("0 disagree, 0 without history"));
    RawConnection raw(file(), QStringLiteral("after"));
    const int rows = raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt();
    // With 300 as the last number printed, 300 or 301 rows are right. The extra one was committed,
    // but the kill came before its line.
    QVERIFY2(rows >= saved.last() && rows <= saved.last() + 1, qPrintable(QString::number(rows)));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")).toInt(), rows);
    // As many rows as the highest Seq means that no number in between is missing.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT max(Seq) FROM BindingOutbox")).toInt(), rows);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT Epc FROM CarIDConfigInfo WHERE CarPlnum = ?"),
                    {QStringLiteral("K%1").arg(saved.last())})
                 .toString(),
        QString::number(saved.last()));
}

void TestDbWorker::walRemovedDuringBinds_data()
{
    QTest::addColumn<bool>("afterRecovery");
    // Killed a few binds after the removal, most likely before the guard looked: each bind made
    // itself durable before it was answered.
    QTest::newRow("killed at once") << false;
    QTest::newRow("killed after the reopen") << true;
}

// KV_DATA-wal removed under the binding station: every bind it reported saved is in KV_DATA after a
// SIGKILL, with its outbox row and its history, and the binds go on.
void TestDbWorker::walRemovedDuringBinds()
{
    QFETCH(bool, afterRecovery);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), QStringLiteral("guarded bind"));
    env.insert(QString::fromLatin1(kChildFile), file());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QList<int> saved;
    int savedAtRemoval = 0;
    int savedAtRecovery = 0;
    QByteArray buffer;
    bool killed = false;
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        buffer += child.readAllStandardOutput();
        int end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            if (line.startsWith("saved "))
                saved << line.mid(6).toInt();
            else if (line == "recovered" && savedAtRecovery == 0)
                savedAtRecovery = qMax(1, saved.size());
        }
        if (savedAtRemoval == 0 && saved.size() >= 100) {
            savedAtRemoval = saved.size();
            QVERIFY(QFile::remove(file() + QStringLiteral("-wal")));
        }
        const bool due = afterRecovery ? savedAtRecovery > 0 && saved.size() >= savedAtRecovery + 100
                                       : savedAtRemoval > 0 && saved.size() >= savedAtRemoval + 5;
        if (due && !killed) {
            killed = true;
            ::kill(pid_t(child.processId()), SIGKILL);
        }
    });
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(10000));
    qRegisterMetaType<QProcess::ExitStatus>();
    QSignalSpy finished(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QVERIFY(finished.wait(60000));
    QVERIFY2(killed,
        qPrintable(QStringLiteral("ended by itself with %1 after %2 binds")
                       .arg(child.exitCode())
                       .arg(saved.size())));
    if (afterRecovery) {
        // Within two seconds of the removal, the binds going on meanwhile.
        QVERIFY(savedAtRecovery > 0);
    }
    QCOMPARE(consistency(), QStringLiteral("0 disagree, 0 without history"));
    RawConnection raw(file(), QStringLiteral("after"));
    const int rows = raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt();
    QVERIFY2(rows >= saved.last() && rows <= saved.last() + 1,
        qPrintable(QStringLiteral("%1 rows, %2 saved").arg(rows).arg(saved.last())));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")).toInt(), rows);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingHistory")).toInt(), rows);
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
}

namespace {

// Returns -1 if the tool cannot be started, takes longer than a minute or crashes, and leaves out
// unchanged in the first two cases. The call does not turn the event loop: the worker goes on in
// its thread, but its answers stay queued until the test waits again.
int stationdb(const QStringList &args, QString *out)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("STATION_BIN_DIR") + QStringLiteral("/stationdb"), args);
    if (!tool.waitForStarted(10000) || !tool.waitForFinished(60000))
        return -1;
    *out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

void TestDbWorker::stationdbBesideAWriter_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("check") << QStringList {QStringLiteral("check")};
    QTest::newRow("get") << QStringList {QStringLiteral("get"), QStringLiteral("ServerIP")};
    QTest::newRow("list") << QStringList {QStringLiteral("list")};
    QTest::newRow("outbox list") << QStringList {QStringLiteral("outbox"), QStringLiteral("list")};
    QTest::newRow("history") << QStringList {QStringLiteral("history")};
}

// The station's worker has put the file into WAL mode; another connection is in the middle of a write
// transaction (the strongest lock there is): every reading command still works, and sees the last commit.
void TestDbWorker::stationdbBesideAWriter()
{
    QFETCH(QStringList, args);
    QVERIFY(writeUsableSettings(file()));
    auto w = worker();
    QList<long> bound;
    const auto answered = [&](long status, qint64, const QString &) { bound << status; };
    w->start();
    w->saveSettings({{QStringLiteral("ServerIP"), QStringLiteral("10.0.0.7")}}, nullptr, {});
    w->bind(QStringLiteral("京A12345"), QStringLiteral("7996"), this, answered);
    QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 1, 10000);
    RawConnection writer(file(), QStringLiteral("writer"));
    QCOMPARE(writer.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QVERIFY(writer.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(writer.exec(
        QStringLiteral("UPDATE SystemConfigInfo SET Value = 'uncommitted' WHERE Key = 'ServerIP'")));
    QString out;
    QCOMPARE(stationdb(args + QStringList {QStringLiteral("--file"), file()}, &out), 0);
    if (args.first() == QLatin1String("get"))
        QCOMPARE(out.trimmed(), QStringLiteral("10.0.0.7"));
    else if (args.first() != QLatin1String("check"))
        QVERIFY2(out.contains(args.first() == QLatin1String("list") ? QStringLiteral("10.0.0.7")
                                                                    : QStringLiteral("京A12345")),
            qPrintable(out));
    QVERIFY(writer.exec(QStringLiteral("ROLLBACK")));
    // And a reader in the middle of its read holds up neither the station's bind nor a stationdb write.
    QVERIFY(writer.exec(QStringLiteral("BEGIN")));
    QVERIFY(writer.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt() == 1);
    w->bind(QStringLiteral("京B12345"), QStringLiteral("4660"), this, answered);
    QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 2, 10000);
    QCOMPARE(bound.last(), 0L);
    QCOMPARE(stationdb({QStringLiteral("set"), QStringLiteral("ComName"), QStringLiteral("COM3"),
                           QStringLiteral("--file"), file()},
                 &out),
        0);
    QVERIFY(writer.exec(QStringLiteral("COMMIT")));
}

// `stationdb backup` while the worker binds one row after another: the copy is one consistent state
// (every outbox row with its history and its plate), sound, and a file of its own (no log beside it).
void TestDbWorker::backupWhileBinding()
{
    auto w = worker();
    int n = 0;
    bool binding = true;
    std::function<void()> next = [&] {
        ++n;
        w->bind(QStringLiteral("P%1").arg(n), QString::number(n), this, [&](long, qint64, const QString &) {
            if (binding)
                next();
        });
    };
    w->start();
    next();
    QTRY_VERIFY_WITH_TIMEOUT(n >= 50, 10000);
    QTemporaryDir target;
    const QString copy = target.filePath(QStringLiteral("KV_DATA.copy"));
    QProcess tool;
    tool.start(qEnvironmentVariable("STATION_BIN_DIR") + QStringLiteral("/stationdb"),
        {QStringLiteral("backup"), copy, QStringLiteral("--file"), file()});
    QVERIFY(tool.waitForStarted(10000));
    qRegisterMetaType<QProcess::ExitStatus>();
    QSignalSpy finished(&tool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // The loop keeps turning: the binds go on while the copy is made.
    QVERIFY(finished.wait(60000));
    const int atEnd = n;
    binding = false;
    const QString out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(out.startsWith(QStringLiteral("backed up ")), qPrintable(out));
    w->stop();
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("KV_DATA.copy")});
    {
        RawConnection raw(copy, QStringLiteral("copy"));
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
        const int rows = raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt();
        QVERIFY2(rows >= 50 && rows <= atEnd, qPrintable(QStringLiteral("%1 of %2").arg(rows).arg(atEnd)));
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingHistory")).toInt(), rows);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")).toInt(), rows);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT max(Seq) FROM BindingOutbox")).toInt(), rows);
    }
    // An existing name is never overwritten; a wrong call is a usage error.
    QString again;
    QCOMPARE(stationdb({QStringLiteral("backup"), copy, QStringLiteral("--file"), file()}, &again), 1);
    QVERIFY2(again.contains(QStringLiteral("exists already")), qPrintable(again));
    QCOMPARE(stationdb({QStringLiteral("backup"), QStringLiteral("--file"), file()}, &again), 2);
    QCOMPARE(stationdb({QStringLiteral("backup"), target.filePath(QStringLiteral("x")),
                           QStringLiteral("--file"), m_dir->filePath(QStringLiteral("none"))},
                 &again),
        1);
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("KV_DATA.copy")});
}

// A technician's account that may read the file but not write its folder: a WAL file is read with
// the station stopped (no log beside the file) and with the station writing.
void TestDbWorker::readByAnotherUser()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run stationdb as another user");
    QVERIFY(writeUsableSettings(file()));
    auto w = worker();
    bool bound = false;
    w->start();
    w->bind(QStringLiteral("京A12345"), QStringLiteral("7996"), this,
        [&](long, qint64, const QString &) { bound = true; });
    QTRY_VERIFY_WITH_TIMEOUT(bound, 10000);
    w->stop();
    QVERIFY(!QFileInfo::exists(file() + QStringLiteral("-wal")));
    QVERIFY(QFile::setPermissions(m_dir->path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(
        file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    auto asNobody = [&](const QStringList &args, QString *out) {
        QProcess tool;
        tool.start(setpriv,
            QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"),
                qEnvironmentVariable("STATION_BIN_DIR") + QStringLiteral("/stationdb")}
                + args + QStringList {QStringLiteral("--file"), file()});
        if (!tool.waitForFinished(60000))
            return -1;
        *out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };
    QString out;
    QCOMPARE(asNobody({QStringLiteral("check")}, &out), 0);
    QCOMPARE(asNobody({QStringLiteral("outbox"), QStringLiteral("list")}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("京A12345")), qPrintable(out));
    // Nothing was left in the folder it may not write.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList {QStringLiteral("KV_DATA")});

    auto again = worker();
    bool boundAgain = false;
    again->start();
    again->bind(QStringLiteral("京B12345"), QStringLiteral("4660"), this,
        [&](long, qint64, const QString &) { boundAgain = true; });
    QTRY_VERIFY_WITH_TIMEOUT(boundAgain, 10000);
    QVERIFY(QFileInfo::exists(file() + QStringLiteral("-wal")));
    QCOMPARE(asNobody({QStringLiteral("check")}, &out), 0);
    QCOMPARE(asNobody({QStringLiteral("outbox"), QStringLiteral("list")}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("京B12345")), qPrintable(out));
}

// The real station drains three bindings (its acknowledgements are commits in the log) and is
// stopped by the system: it folds the log into KV_DATA on its way out, so the file copied alone is
// complete.
void TestDbWorker::cleanStationExitLeavesTheFileComplete()
{
    const QByteArray key = "604817";
    StationRun run;
    QVERIFY(run.isValid());
    // Chosen before anything runs, because the station's settings need the port and the server is
    // started on it afterwards.
    const quint16 port = StationRun::unusedPort();
    QVERIFY(run.prepare(QStringLiteral("127.0.0.1"), port, key));
    const QString data = run.path() + QStringLiteral("/KV_DATA");
    {
        RawConnection raw(data, QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 3));
        // As in the kill test, the rows are put in directly and need their history added by hand.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc) "
                                        "SELECT Seq, CreatedAt, CarPlnum, Epc FROM BindingOutbox")));
    }
    QVERIFY(run.startServer(port, key));
    QVERIFY(run.startStation());
    // This shows that the server got the three bindings, but not yet that the station recorded its
    // replies; the next wait is for that.
    QTRY_COMPARE_WITH_TIMEOUT(run.serverLines(QStringLiteral("frame binding")).size(), 3, 20000);
    // With one line left in the output, no binding is listed any more, so the acknowledgements are
    // committed.
    QTRY_COMPARE_WITH_TIMEOUT(
        run.stationdb({QStringLiteral("outbox"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1, 15000);
    // A log with content is what gives the test its meaning: there must be something to fold in
    // when the station stops.
    QVERIFY(QFileInfo(data + QStringLiteral("-wal")).size() > 0);
    // SIGTERM asks the station to end and lets it finish its work, unlike the SIGKILL of the crash
    // tests. Exit code 0 is part of what is expected.
    QCOMPARE(::kill(pid_t(run.station()->processId()), SIGTERM), 0);
    QVERIFY(run.station()->waitForFinished(15000));
    QCOMPARE(run.station()->exitCode(), 0);
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("-wal"))
        || QFileInfo(data + QStringLiteral("-wal")).size() == 0);
    QTemporaryDir copy;
    QVERIFY(QFile::copy(data, copy.filePath(QStringLiteral("KV_DATA"))));
    RawConnection raw(copy.filePath(QStringLiteral("KV_DATA")), QStringLiteral("copy"));
    // An empty outbox and three times "sent" are states that came about while the station ran.
    // They can be in the copy only if the log was folded in before the exit.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 0);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(State) FROM BindingHistory")).toString(),
        QStringLiteral("sent,sent,sent"));
}

// Written out instead of using a QTEST macro, because the choice between test and child must be
// made before QtTest gets control.
int main(int argc, char **argv)
{
    // Comes before the application object below, since childMain() makes its own and a process may
    // have just one. runChild() sets the variable for the child alone, so the test run does not
    // take this branch.
    if (qEnvironmentVariableIsSet(kChildMode))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestDbWorker test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbworker.moc"
