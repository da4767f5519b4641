// Commits and syncs of the station's database, and what the database worker spares the GUI thread.
//
//   build/bin/bench_dbworker            runs itself twice under bench/slowsync (LD_PRELOAD): every
//                                       fsync/fdatasync counted, once as fast as the disk, once 100 ms
//
// For the rollback journal (the file as it was) and the write-ahead log (as the station keeps it now),
// each with synchronous=FULL, it prints:
//  - the bind: commits per second and syncs per commit;
//  - acknowledgements: rows per second and syncs per row, one transaction per row against one per
//    group of 100;
//  - the GUI thread's longest stall (lateness of a 5 ms timer) while binds run one after another on
//    the GUI thread, against the same binds through DatabaseWorker.
#include "DatabaseSchema.h"
#include "DatabaseWorker.h"
#include "SqliteAssistant.h"
#include "stallmeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

namespace {

long syncCount()
{
    using Count = long (*)();
    static Count count = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "station_sync_count"));
    return count ? count() : -1;
}

// A prepared file in `mode` with `rows` pending bindings.
bool prepare(const QString &file, const QString &mode, int rows)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        ok = db.open() && DatabaseSchema::apply(db) && q.exec(QStringLiteral("PRAGMA journal_mode = ") + mode)
            && q.prepare(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, State) "
                               "SELECT 'P' || i, CAST(i AS TEXT), '2026-01-01 00:00:00', 'pending' FROM n"));
        q.addBindValue(rows);
        ok = ok && (rows == 0 || q.exec());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    return ok;
}

struct Rate
{
    double perSecond = 0;
    double syncsPer = 0;
};

class Run
{
public:
    Run(const QString &dir, const QString &mode)
        : m_Dir(dir)
        , m_Mode(mode)
    { }

    QString file(const QString &what) const
    {
        return m_Dir + QLatin1Char('/') + m_Mode + QLatin1Char('_') + what;
    }

    bool open(SqliteAssistant &db, const QString &what, int rows)
    {
        if (!prepare(file(what), m_Mode, rows))
            return false;
        db.setDatabaseName(file(what));
        db.setConnectionName(m_Mode + what);
        db.setNotifier([](SqliteAssistant::Notice, const QString &) {});
        return db.connectSql() == 0;
    }

    Rate binds(int count)
    {
        SqliteAssistant db;
        if (!open(db, QStringLiteral("bind"), 0))
            return {};
        const long before = syncCount();
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= count; ++i)
            db.Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A%1").arg(i), QString::number(i));
        return {count * 1000.0 / qMax<qint64>(1, clock.elapsed()), double(syncCount() - before) / count};
    }

    Rate acks(int rows, int group)
    {
        SqliteAssistant db;
        if (!open(db, QStringLiteral("ack%1").arg(group), rows))
            return {};
        const long before = syncCount();
        QElapsedTimer clock;
        clock.start();
        for (int seq = 1; seq <= rows; seq += group) {
            QList<qint64> seqs;
            for (int s = seq; s < seq + group && s <= rows; ++s)
                seqs << s;
            db.Delete_BindingOutbox(seqs);
        }
        return {rows * 1000.0 / qMax<qint64>(1, clock.elapsed()), double(syncCount() - before) / rows};
    }

    // Binds one after another on this thread, the event loop turning between them.
    qint64 stallOnGuiThread(int count)
    {
        SqliteAssistant db;
        if (!open(db, QStringLiteral("gui"), 0))
            return -1;
        StallMeter meter;
        QEventLoop loop;
        int n = 0;
        QTimer next;
        next.setInterval(0);
        QObject::connect(&next, &QTimer::timeout, &loop, [&] {
            ++n;
            db.Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A%1").arg(n), QString::number(n));
            if (n == count)
                loop.quit();
        });
        meter.start();
        next.start();
        loop.exec();
        return meter.stop();
    }

    qint64 stallWithWorker(int count)
    {
        if (!prepare(file(QStringLiteral("worker")), m_Mode, 0))
            return -1;
        DatabaseWorker worker(file(QStringLiteral("worker")));
        StallMeter meter;
        QEventLoop loop;
        int n = 0;
        std::function<void()> next = [&] {
            ++n;
            worker.bind(QStringLiteral("蒙A%1").arg(n), QString::number(n), &loop,
                [&](long, qint64, const QString &) {
                    if (n == count)
                        loop.quit();
                    else
                        next();
                });
        };
        worker.start();
        meter.start();
        next();
        loop.exec();
        const qint64 worst = meter.stop();
        worker.stop();
        return worst;
    }

private:
    QString m_Dir;
    QString m_Mode;
};

int measure()
{
    const long delay = qEnvironmentVariableIntValue("STATION_SYNC_DELAY_MS");
    const bool slow = delay > 0;
    // On the disk of the working folder: a tmpfs would make the syncs free.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_dbworker_XXXXXX"));
    const int bindCount = slow ? 10 : 300;
    const int singleAcks = slow ? 10 : 300;
    const int groupAcks = slow ? 500 : 3000;
    std::printf("== fsync/fdatasync %s (%ld ms each)\n", slow ? "slowed" : "as fast as the disk", delay);
    for (const QString &mode : {QStringLiteral("delete"), QStringLiteral("wal")}) {
        Run run(dir.path(), mode);
        const Rate bind = run.binds(bindCount);
        const Rate single = run.acks(singleAcks, 1);
        const Rate group = run.acks(groupAcks, 100);
        const qint64 guiStall = run.stallOnGuiThread(bindCount);
        const qint64 workerStall = run.stallWithWorker(bindCount);
        std::printf("%-6s bind: %8.1f commits/s, %.2f syncs per commit\n", qPrintable(mode), bind.perSecond,
            bind.syncsPer);
        std::printf("%-6s ack, one row per transaction: %8.1f rows/s, %.2f syncs per row\n", qPrintable(mode),
            single.perSecond, single.syncsPer);
        std::printf(
            "%-6s ack, groups of 100:           %8.1f rows/s, %.3f syncs per row; ratio to single %.1f\n",
            qPrintable(mode), group.perSecond, group.syncsPer,
            group.perSecond / qMax(0.001, single.perSecond));
        std::printf("%-6s GUI thread's longest stall over %d binds: %lld ms on the GUI thread, %lld ms "
                    "through the worker\n",
            qPrintable(mode), bindCount, guiStall, workerStall);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (qEnvironmentVariableIsSet("STATION_SYNC_DELAY_MS"))
        return measure();
    const QString shim = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libslowsync.so");
    int status = 0;
    for (const char *delay : {"0", "100"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), shim);
        env.insert(QStringLiteral("STATION_SYNC_DELAY_MS"), QString::fromLatin1(delay));
        // A sanitized build's runtime would otherwise insist on coming first.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForStarted(10000) || !child.waitForFinished(600000) || child.exitCode() != 0)
            status = 1;
    }
    return status;
}
