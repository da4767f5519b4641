#include "DatabaseConnection.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>

#include "DatabaseSchema.h"
#include "SqlStatement.h"

namespace db {

namespace {
const QString kDefaultFile = QStringLiteral("./KV_DATA");
const QString kDefaultConnection = QStringLiteral("old_db");

QString stamp()
{
    return AppLog::stamp();
}
} // namespace

Connection::Connection()
    : m_fileName(kDefaultFile)
    , m_connectionName(kDefaultConnection)
{ }

Connection::~Connection()
{
    const QString name = m_database.connectionName();
    m_database.close();
    m_database = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

void Connection::notify(Notice notice, const QString &text) const
{
    if (m_notifier)
        m_notifier(notice, text);
    else
        qDebug().noquote() << (notice == Notice::Error ? "Error:" : "Info:") << text;
}

QString Connection::newerSchemaText()
{
    return QStringLiteral("数据库文件版本较新，只能查看，不能保存");
}

bool Connection::open()
{
    if (m_database.isOpen())
        return true;
    // The driver comes from Qt's own plug-in folders or from "plugins" beside the executable,
    // never from the folder the program happened to be started in.
    if (QCoreApplication::instance())
        QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins"));
    m_newerSchema = false;
    if (!openAs(m_readOnly)) {
        m_lastError = m_database.lastError();
        notify(Notice::Error, m_lastError.text());
        return false;
    }
    m_lastError = QSqlError();
    qDebug() << "Succeed to connect database.";
    if (m_readOnly)
        readWithoutLogIfNeeded();
    prepareSchema();
    return true;
}

bool Connection::checkpoint()
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!SqlStatement::run(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}, &m_lastError))
        return false;
    // One row: busy (1 when a reader or writer kept it from finishing), frames in the log, frames copied.
    if (query.next() && query.value(0).toInt() != 0) {
        m_lastError = QSqlError(QStringLiteral("the checkpoint was held up by another connection"), QString(),
            QSqlError::StatementError);
        return false;
    }
    return true;
}

bool Connection::openAs(bool readOnly, bool immutable)
{
    if (QSqlDatabase::contains(m_connectionName))
        m_database = QSqlDatabase::database(m_connectionName, false);
    else
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(openUri(m_fileName, readOnly, immutable));
    // Another connection's write lock makes a statement wait this long before it fails.
    m_database.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(m_busyTimeoutMs));
    return m_database.open();
}

QString Connection::openUri(const QString &fileName, bool readOnly, bool immutable)
{
    // SQLite's read-write open without create: a missing file is an error, not a new empty database.
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    return QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)
        + (readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw"))
        + (immutable ? QStringLiteral("&immutable=1") : QString());
}

void Connection::readWithoutLogIfNeeded()
{
    {
        QSqlQuery probe(m_database);
        if (probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return;
        // SQLITE_READONLY or SQLITE_CANTOPEN, extended codes included.
        const int code = probe.lastError().nativeErrorCode().toInt() & 0xff;
        if ((code != 8 && code != 14) || QFileInfo::exists(m_fileName + QStringLiteral("-wal")))
            return;
    }
    // Without a log every commit is in the file itself; a station that starts meanwhile writes into
    // a new log first, so a short read stays whole.
    m_database.close();
    if (!openAs(true, true))
        qDebug().noquote() << stamp() << "read-only open failed:" << m_database.lastError().text();
}

bool Connection::requireFullSync()
{
    QSqlQuery query(m_database);
    return SqlStatement::run(query, QStringLiteral("PRAGMA synchronous = FULL"), {}, &m_lastError);
}

bool Connection::useWriteAheadLog()
{
    if (m_readOnly || m_newerSchema || !m_database.isOpen() || !DatabaseSchema::isPrepared(m_database)) {
        m_lastError =
            QSqlError(QStringLiteral("not a writable station file"), QString(), QSqlError::StatementError);
        return false;
    }
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!SqlStatement::run(query, QStringLiteral("PRAGMA journal_mode = WAL"), {}, &m_lastError)
        || !query.next()) {
        qDebug().noquote() << stamp() << "PRAGMA journal_mode failed:" << m_lastError.text();
        return false;
    }
    const QString mode = query.value(0).toString();
    if (mode != QLatin1String("wal")) {
        m_lastError =
            QSqlError(QStringLiteral("journal mode stays ") + mode, QString(), QSqlError::StatementError);
        qDebug().noquote() << stamp() << "database: journal mode stays" << mode << "for now";
        return false;
    }
    // The log is brought back into the file every ~400 KB instead of 4 MB, and cut back to 512 KB
    // after each time: room freed on a full disk stays free for the rows, not for a regrown log.
    // Pragmas take no bound value; the numbers are the program's own.
    QSqlQuery bound(m_database);
    if (!SqlStatement::run(
            bound, QStringLiteral("PRAGMA journal_size_limit = %1").arg(JournalSizeLimit), {}, &m_lastError)
        || !SqlStatement::run(bound,
            QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(AutoCheckpointPages), {}, &m_lastError))
        qDebug().noquote() << stamp() << "database: log size bound not set:" << m_lastError.text();
    // WAL with NORMAL would lose the last commits at a power cut: the full sync stays.
    return requireFullSync();
}

void Connection::prepareSchema()
{
    if (!requireFullSync())
        qDebug().noquote() << stamp() << "PRAGMA synchronous failed:" << m_lastError.text();
    QString error;
    const int version = DatabaseSchema::version(m_database, &error);
    if (version > DatabaseSchema::CurrentVersion) {
        // Written by a newer program: its tables may hold rules this one does not know, so nothing
        // here writes to it.
        m_newerSchema = true;
        qDebug().noquote()
            << stamp()
            << QStringLiteral(
                   "database %1: schema version %2 is newer than this program's %3, opened read-only")
                   .arg(QFileInfo(m_fileName).absoluteFilePath())
                   .arg(version)
                   .arg(DatabaseSchema::CurrentVersion);
        if (!m_readOnly) {
            m_database.close();
            if (!openAs(true) || !requireFullSync())
                qDebug().noquote() << stamp() << "read-only open failed:" << m_database.lastError().text();
        }
        notify(Notice::Error, newerSchemaText());
    } else if (version < 0) {
        qDebug().noquote() << stamp() << "database schema: version unreadable:" << error;
    } else if (!m_readOnly && version < DatabaseSchema::CurrentVersion
        && DatabaseSchema::isPrepared(m_database)) {
        // Only a prepared station file is brought up, and only when it is behind: an up-to-date file
        // is not written at all.
        DatabaseSchema::upgrade(m_database);
    }
    // The connection is open; a step that could not be made shows in the operations that need it.
    m_lastError = QSqlError();
}

} // namespace db

namespace db {

bool Connection::run(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    return SqlStatement::run(query, statement, values, &m_lastError);
}

QStringList Connection::firstColumn(const QString &statement, const QVariantList &values)
{
    QStringList result;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!run(query, statement, values))
        return result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

QString Connection::joinedFirstColumn(const QString &statement, const QVariantList &values)
{
    QString result(QLatin1String(""));
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!run(query, statement, values))
        return result;
    while (query.next())
        result += query.value(0).toString();
    return result;
}

bool Connection::insertOrUpdate(
    const QString &insert, const QString &update, const QString &key, const QString &value)
{
    QSqlQuery query(m_database);
    if (run(query, insert, {SqlStatement::text(key), SqlStatement::text(value)}))
        return true;
    if (!isDuplicate(m_lastError))
        return false;
    QSqlQuery updateQuery(m_database);
    return run(updateQuery, update, {SqlStatement::text(value), SqlStatement::text(key)});
}

bool Connection::isDuplicate(const QSqlError &error)
{
    // 2067 SQLITE_CONSTRAINT_UNIQUE, 1555 SQLITE_CONSTRAINT_PRIMARYKEY; the plain code 19 with
    // SQLite's own text where extended codes are off.
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("2067") || code == QLatin1String("1555"))
        return true;
    return error.databaseText().startsWith(QLatin1String("UNIQUE"));
}

} // namespace db
