// The binding history at its bound: 100,000 rows (and 1,000 bindings pending in the outbox), in a file
// on disk as the station keeps it.
//
//   build/bin/bench_history [ROWS] [FOLDER]
//
// Printed, each with its baseline from the same run:
//  - the file's size with the rows against the same file without them (bytes per row);
//  - `stationdb history --csv` over every row (the real program), against a bare read of the same
//    rows on one connection in this process;
//  - a bind (plate table, outbox and history in one transaction with a full sync) with the rows, against
//    the same bind with an empty history.
#include "SqliteAssistant.h"
#include "benchdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// 24-digit card numbers, times spread over 180 days; the pending bindings' history too; compacted as
// a file long in use would be after its pruning.
bool fill(const QString &file, int history, int pending)
{
    BenchRows rows;
    rows.history = history;
    rows.pending = pending;
    rows.pendingHistory = true;
    rows.siteCards = true;
    return fillStationFile(file, rows) && runOnFile(file, QStringLiteral("VACUUM"));
}

double bareReadMs(const QString &file, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral(
            "SELECT Id, Seq, CreatedAt, CarPlnum, Epc, State, StateAt, Reason, Attempts FROM BindingHistory "
            "ORDER BY CreatedAt, Id"));
        *rows = 0;
        qint64 sum = 0;
        while (q.next()) {
            sum += q.value(3).toString().size() + q.value(4).toString().size();
            ++*rows;
        }
        if (sum == 0)
            *rows = -*rows;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return timer.nsecsElapsed() / 1e6;
}

double exportMs(const QString &file, const QString &csv)
{
    QElapsedTimer timer;
    timer.start();
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/stationdb"),
        {QStringLiteral("history"), QStringLiteral("--file"), file, QStringLiteral("--csv"), csv});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "stationdb history failed: %s\n", tool.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

double bindMs(const QString &file, int binds)
{
    SqliteAssistant db;
    db.setDatabaseName(file);
    db.setConnectionName(QStringLiteral("bind"));
    if (db.connectSql() != 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < binds; ++i) {
        if (db.Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙C%1").arg(i, 5, 10, QLatin1Char('0')),
                QStringLiteral("E2000019%1").arg(i, 16, 10, QLatin1Char('0')))
            != 0)
            return -1;
    }
    return timer.nsecsElapsed() / 1e6 / binds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    // On disk by default: the size and the bind's sync are what a station's disk gives.
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    QTemporaryDir dir(base + QStringLiteral("/bench_history-XXXXXX"));
    if (rows < 1 || !dir.isValid()) {
        std::fprintf(stderr, "usage: bench_history [ROWS] [FOLDER]\n");
        return 2;
    }
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString full = dir.filePath(QStringLiteral("full"));
    if (!fill(empty, 0, 1000) || !fill(full, rows, 1000)) {
        std::fprintf(stderr, "cannot fill the files\n");
        return 1;
    }
    const qint64 emptySize = QFileInfo(empty).size();
    const qint64 fullSize = QFileInfo(full).size();
    std::printf(
        "file: %lld bytes with %d history rows, %lld without: %.1f bytes a row (%.1f MB for the rows)\n",
        fullSize, rows, emptySize, double(fullSize - emptySize) / rows, (fullSize - emptySize) / 1e6);

    int read = 0;
    const double bare = bareReadMs(full, &read);
    const QString csv = dir.filePath(QStringLiteral("history.csv"));
    const double exported = exportMs(full, csv);
    std::printf("export: stationdb history --csv of %d rows %.0f ms (CSV %lld bytes); bare read %.0f ms; "
                "ratio %.2f\n",
        read, exported, QFileInfo(csv).size(), bare, bare > 0 ? exported / bare : 0.0);

    const int binds = 20;
    const double withRows = bindMs(full, binds);
    const double without = bindMs(empty, binds);
    std::printf("bind: %.2f ms with %d history rows, %.2f ms with none; ratio %.2f\n", withRows, rows,
        without, without > 0 ? withRows / without : 0.0);
    return exported < 0 || withRows < 0 || without < 0 ? 1 : 0;
}
