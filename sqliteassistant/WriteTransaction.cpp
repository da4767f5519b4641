#include "WriteTransaction.h"

#include <QSqlQuery>

bool WriteTransaction::run(QSqlDatabase db, QSqlError *error, const std::function<bool()> &body)
{
    {
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            *error = begin.lastError();
            return false;
        }
    }
    bool ok = body();
    if (ok) {
        QSqlQuery commit(db);
        ok = commit.exec(QStringLiteral("COMMIT"));
        if (!ok)
            *error = commit.lastError();
    }
    if (!ok) {
        // A COMMIT that could not get its lock leaves the transaction open: it is rolled back too.
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}
