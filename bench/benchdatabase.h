#ifndef BENCHDATABASE_H
#define BENCHDATABASE_H

#include "DatabaseSchema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// What a benchmark's station file holds.
struct BenchRows
{
    int history = 0; // sent bindings, spread over `days` days before now
    int days = 180;
    int pending = 0;             // bindings waiting in the outbox
    bool pendingHistory = false; // the pending ones' history rows too, as the bind writes them
    bool siteCards = false;      // the site's 24-digit tag numbers, else the reader's 0..65535
};

// Makes the station's tables in `file` and fills them in a few statements; false on any failure.
inline bool fillStationFile(const QString &file, const BenchRows &rows)
{
    const QString connection = QStringLiteral("bench fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ok = db.open() && DatabaseSchema::apply(db);
        const QString historyCard = rows.siteCards ? QStringLiteral("printf('E2000017%016d', i)")
                                                   : QStringLiteral("printf('%d', i % 65536)");
        const QString pendingCard =
            rows.siteCards ? QStringLiteral("printf('E2000018%016d', i)") : QStringLiteral("printf('%d', i)");
        QSqlQuery history(db);
        // Plates of the site's form, the oldest `days` days ago.
        ok = ok
            && history.prepare(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, StateAt, "
                               "Reason, Attempts) "
                               "SELECT i, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-' || (? * "
                               "(? - i) / ?) || ' days'), '蒙A' || printf('%05d', i % 100000), ")
                + historyCard
                + QStringLiteral(
                    ", 'sent', strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), '', 1 FROM n"));
        if (ok && rows.history > 0) {
            history.addBindValue(rows.history);
            history.addBindValue(double(rows.days));
            history.addBindValue(rows.history);
            history.addBindValue(rows.history);
            ok = history.exec();
        }
        QSqlQuery pending(db);
        ok = ok
            && pending.prepare(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, State) "
                               "SELECT '蒙B' || printf('%05d', i), ")
                + pendingCard
                + QStringLiteral(", strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), 'pending' FROM n"));
        if (ok && rows.pending > 0) {
            pending.addBindValue(rows.pending);
            ok = pending.exec();
        }
        if (ok && rows.pendingHistory)
            ok = QSqlQuery(db).exec(
                QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc) "
                               "SELECT Seq + 1000000, CreatedAt, CarPlnum, Epc FROM BindingOutbox"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Runs one statement on `file` on a connection of its own.
inline bool runOnFile(const QString &file, const QString &statement)
{
    const QString connection = QStringLiteral("bench statement");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ok = db.open() && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

#endif // BENCHDATABASE_H
