#ifndef DATABASESCHEMA_H
#define DATABASESCHEMA_H

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// The tables of the prepared database file and their version (PRAGMA user_version). The eight
// tables the station has always had are version 0; each later version is one additive step. The
// station never creates the eight itself; stationdb and the tests do. The station brings an older
// prepared file up step by step when it opens it.
class DatabaseSchema
{
public:
    struct Step
    {
        int version;  // the file's user_version once the step is in
        QString name; // for the log
        QStringList statements;
    };

    // The version this program writes. A file with a higher one is only read.
    static constexpr int CurrentVersion = 2;

    // The eight tables the station has always had (GetRowounts counts only these).
    static const QStringList &tableNames();
    // Every table and index of the current version, each CREATE ... IF NOT EXISTS.
    static QStringList createStatements();
    // The steps in order, versions 1 to CurrentVersion.
    static const QVector<Step> &steps();

    // The table of bindings not yet taken by the server, with its index (version 1).
    static QString bindingOutboxTable();
    static QStringList bindingOutboxStatements();
    // The record of every binding made (version 2).
    static QString bindingHistoryTable();
    static QStringList bindingHistoryStatements();

    // The file's user_version; -1 when it cannot be read (*errorText says why).
    static int version(QSqlDatabase db, QString *errorText = nullptr);
    // A station file: one holding the plate table, or one with a version already.
    static bool isPrepared(QSqlDatabase db);
    // stationdb init: the eight tables and every step's tables that are missing, in one transaction,
    // the steps' own rows as a step brings them, and the file at CurrentVersion. Existing tables and rows
    // are left as they are. False for a file of a newer version.
    static bool apply(QSqlDatabase db, QString *errorText = nullptr);
    // The station at open: each step above the file's version in a transaction of its own. Returns the
    // version reached (the file's own when nothing was to do); *errorText holds the failed step's error.
    static int upgrade(QSqlDatabase db, QString *errorText = nullptr);

private:
    DatabaseSchema() = delete;
};

#endif // DATABASESCHEMA_H
