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
    // The eight tables the station has always had (GetRowounts counts only these).
    static const QStringList &tableNames();
    static QStringList createStatements();
    // The table of bindings not yet taken by the server, with its index. Part of createStatements();
    // the station adds them itself to a file prepared before the table existed.
    static QString bindingOutboxTable();
    static QStringList bindingOutboxStatements();
    // Adds the missing tables in one transaction; existing tables and rows are left as they are.
    static bool apply(QSqlDatabase db, QString *errorText = nullptr);

private:
    DatabaseSchema() = delete;
};

#endif // DATABASESCHEMA_H
