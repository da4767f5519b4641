#ifndef DBTESTUTIL_H
#define DBTESTUTIL_H

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

#include "DatabaseSchema.h"
#include "SqliteAssistant.h"

// Where tests keep their database files: a tmpfs where one exists (XDG_RUNTIME_DIR, else /dev/shm), so
// that the full sync of every commit costs nothing; the system's temporary folder otherwise. A test
// whose point is what survives on a disk uses a QTemporaryDir of its own instead.
inline QString testFolderParent()
{
    const QStringList candidates {
        QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")), QStringLiteral("/dev/shm")};
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty() && QDir(candidate).exists() && QFileInfo(candidate).isWritable())
            return candidate;
    }
    return QDir::tempPath();
}

// A temporary folder of its own under testFolderParent().
class TestFolder : public QTemporaryDir
{
public:
    TestFolder()
        : QTemporaryDir(testFolderParent() + QStringLiteral("/station-test-XXXXXX"))
    { }
};

// Shared by the database and record tests: an assistant on a file of its own that records what it
// would have shown the operator.
struct Notices
{
    QList<QPair<SqliteAssistant::Notice, QString>> seen;
    QStringList texts(SqliteAssistant::Notice kind) const
    {
        QStringList out;
        for (const auto &n : seen) {
            if (n.first == kind)
                out << n.second;
        }
        return out;
    }
};

inline std::unique_ptr<SqliteAssistant> openAssistant(
    const QString &file, Notices *notices, const QString &connection, bool readOnly = false)
{
    auto db = std::make_unique<SqliteAssistant>();
    db->setDatabaseName(file);
    db->setConnectionName(connection);
    db->setReadOnly(readOnly);
    db->setNotifier([notices](SqliteAssistant::Notice kind, const QString &text) {
        notices->seen.append({kind, text});
    });
    return db;
}

// A plain second connection, for checking rows and for holding locks.
class RawConnection
{
public:
    RawConnection(const QString &file, const QString &name)
        : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
        m_open = db.open();
    }
    ~RawConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool exec(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }
    bool makeSchema() { return DatabaseSchema::apply(db()); }

private:
    QString m_name;
    bool m_open = false;
};

// `rows` bindings in BindingOutbox in one statement, plates "P1", "P2", ..., all in `state`.
inline bool fillBindingOutbox(RawConnection &raw, int rows, const QString &state = QStringLiteral("pending"))
{
    QSqlQuery q(raw.db());
    q.prepare(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                             "INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, State) "
                             "SELECT 'P' || i, CAST(i AS TEXT), '2026-01-01 00:00:00', ? FROM n"));
    q.addBindValue(rows);
    q.addBindValue(state);
    return q.exec();
}

// Every entry of the file's catalogue as "type name: sql", sorted by name.
inline QStringList schemaEntries(RawConnection &raw)
{
    QStringList out;
    QSqlQuery q(raw.db());
    q.exec(QStringLiteral(
        "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_master ORDER BY name"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

#endif // DBTESTUTIL_H
