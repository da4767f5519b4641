/*
 * Runs one prepared statement for the stores and supplies the text and time values they bind.
 */
#include "SqlStatement.h"

#include "AppLog.h"

#include <QDateTime>
#include <QSqlQuery>

bool SqlStatement::run(
    QSqlQuery &query, const QString &statement, const QVariantList &values, QSqlError *error)
{
    // After a failed prepare nothing is bound or run, so lastError still holds the reason.
    bool ok = query.prepare(statement);
    if (ok) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    *error = ok ? QSqlError() : query.lastError();
    return ok;
}

QVariant SqlStatement::text(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

QString SqlStatement::now()
{
    return AppLog::stamp();
}
