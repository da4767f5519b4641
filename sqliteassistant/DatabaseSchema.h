#ifndef DATABASESCHEMA_H
#define DATABASESCHEMA_H

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The tables of the prepared database file. The station itself never creates tables; stationdb
// and the tests do.
class DatabaseSchema
{
public:
    static const QStringList &tableNames();
    static QStringList createStatements();
    // Adds the missing tables in one transaction; existing tables and rows are left as they are.
    static bool apply(QSqlDatabase db, QString *errorText = nullptr);

private:
    DatabaseSchema() = delete;
};

#endif // DATABASESCHEMA_H
