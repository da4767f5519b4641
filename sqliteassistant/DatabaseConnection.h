#ifndef DATABASECONNECTION_H
#define DATABASECONNECTION_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "DatabaseNotice.h"

class QSqlQuery;

namespace db {

// The connection to the station's file: its open (never creating a file), the journal, the schema
// brought up to this program's version, and the checkpoint. The stores run their statements on it.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // These four take effect at the next open().
    void setDatabaseName(const QString &fileName) { m_fileName = fileName; }
    void setConnectionName(const QString &name) { m_connectionName = name; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void setBusyTimeout(int ms) { m_busyTimeoutMs = qMax(ms, 0); }
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    QString databaseName() const { return m_fileName; }
    bool isReadOnly() const { return m_readOnly; }
    int busyTimeout() const { return m_busyTimeoutMs; }

    QSqlDatabase database() const { return m_database; }
    bool isOpen() const { return m_database.isOpen(); }
    // Error of the last statement; empty when it executed. The stores write it too.
    QSqlError *lastError() { return &m_lastError; }
    const QSqlError &error() const { return m_lastError; }
    void notify(Notice notice, const QString &text) const;

    // Opens the file (full sync, an older prepared file brought to the current version, a newer one
    // opened again read-only); false when it could not be opened, lastError() says why and the
    // operator is told.
    bool open();
    void close() { m_database.close(); }
    // The write-ahead log's contents into the file, the log emptied: false when it failed or
    // another connection's read kept part of it.
    bool checkpoint();
    // Puts the file into write-ahead log mode with the log's bounds and the full sync kept.
    bool useWriteAheadLog();
    bool requireFullSync();
    // The file's schema version is newer than this program's: the connection is read-only.
    bool isNewerSchema() const { return m_newerSchema; }

    // Statements for the stores, their error in lastError().
    bool run(QSqlQuery &query, const QString &statement, const QVariantList &values);
    // The first column of every row; a failed statement gives the empty result.
    QStringList firstColumn(const QString &statement, const QVariantList &values = {});
    // The first column of every row appended into one text.
    QString joinedFirstColumn(const QString &statement, const QVariantList &values = {});
    // The insert of (key, value), or where the key exists already the update of its value.
    bool insertOrUpdate(
        const QString &insert, const QString &update, const QString &key, const QString &value);
    // Duplicate key: SQLite's unique or primary-key constraint.
    static bool isDuplicate(const QSqlError &error);

    static constexpr int JournalSizeLimit = 512 * 1024;
    static constexpr int AutoCheckpointPages = 100;
    static QString newerSchemaText();

private:
    static QString openUri(const QString &fileName, bool readOnly, bool immutable = false);
    bool openAs(bool readOnly, bool immutable = false);
    // A read-only connection to a WAL file in a folder it may not write, with no log beside the file
    // (the station is not running): SQLite cannot make its shared-memory file, so it is read as a
    // file nobody writes.
    void readWithoutLogIfNeeded();
    void prepareSchema();

    QSqlDatabase m_database;
    QString m_fileName;
    QString m_connectionName;
    bool m_readOnly = false;
    int m_busyTimeoutMs = 500;
    bool m_newerSchema = false;
    Notifier m_notifier;
    QSqlError m_lastError;
};

} // namespace db

#endif // DATABASECONNECTION_H
