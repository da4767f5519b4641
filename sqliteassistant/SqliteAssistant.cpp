#include "SqliteAssistant.h"

#include "AppLog.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTableWidget>
#include <QUrl>
#include <QVector>

#include <cmath>

#include "DatabaseSchema.h"
#include "PasswordHash.h"
#include "SqlStatement.h"
#include "WriteTransaction.h"

namespace {

const QString kDefaultFile = QStringLiteral("./KV_DATA");
const QString kDefaultConnection = QStringLiteral("old_db");
const QString kConfigEmpty = QStringLiteral("配置信息不能为空");

const QString kWeighingColumns =
    QStringLiteral("ECode, Operator, Pound, Weight, Type, Time, RealCache, GoodsType, Customer, Notes");
const int kTimeColumn = 5;

QString stamp()
{
    return AppLog::stamp();
}

QVariant text(const QString &value)
{
    return SqlStatement::text(value);
}

double numberOrZero(const QString &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

} // namespace

SqliteAssistant::SqliteAssistant(QObject *parent)
    : QObject(parent)
    , m_fileName(kDefaultFile)
    , m_connectionName(kDefaultConnection)
{ }

SqliteAssistant::~SqliteAssistant()
{
    const QString name = database.connectionName();
    database.close();
    database = QSqlDatabase();
    // The stores hold the connection too; it is removed only when nobody does.
    m_history.attach(database);
    m_outbox.attach(database);
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

void SqliteAssistant::setNotifier(Notifier notifier)
{
    m_notifier = std::move(notifier);
}

void SqliteAssistant::setDatabaseName(const QString &fileName)
{
    m_fileName = fileName;
}

void SqliteAssistant::setConnectionName(const QString &name)
{
    m_connectionName = name;
}

void SqliteAssistant::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

void SqliteAssistant::setBusyTimeout(int ms)
{
    m_busyTimeoutMs = qMax(ms, 0);
}

QString SqliteAssistant::databaseName() const
{
    return m_fileName;
}

QSqlDatabase SqliteAssistant::connection() const
{
    return database;
}

QSqlError SqliteAssistant::lastError() const
{
    return m_lastError;
}

void SqliteAssistant::notify(Notice notice, const QString &text) const
{
    if (m_notifier)
        m_notifier(notice, text);
    else
        qDebug().noquote() << (notice == Notice::Error ? "Error:" : "Info:") << text;
}

bool SqliteAssistant::checkPassword(const QString &candidate, const QString &stored)
{
    return PasswordHash::verify(candidate, stored);
}

bool SqliteAssistant::isDuplicate(const QSqlError &error)
{
    // 2067 SQLITE_CONSTRAINT_UNIQUE, 1555 SQLITE_CONSTRAINT_PRIMARYKEY; the plain code 19 with
    // SQLite's own text where extended codes are off.
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("2067") || code == QLatin1String("1555"))
        return true;
    return error.databaseText().startsWith(QLatin1String("UNIQUE"));
}

long SqliteAssistant::connectSql()
{
    if (database.isOpen())
        return 0;
    // The driver comes from Qt's own plug-in folders or from "plugins" beside the executable,
    // never from the folder the program happened to be started in.
    if (QCoreApplication::instance())
        QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins"));
    m_newerSchema = false;
    if (!openConnection(m_readOnly)) {
        m_lastError = database.lastError();
        notify(Notice::Error, m_lastError.text());
        return -1;
    }
    m_lastError = QSqlError();
    qDebug() << "Succeed to connect database.";
    if (m_readOnly)
        readWithoutLogIfNeeded();
    prepareSchema();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !m_readOnly && !m_newerSchema && !m_quitHooked && thread() == app->thread()) {
        // A clean exit leaves KV_DATA complete on its own, whatever becomes of the log beside it.
        m_quitHooked = true;
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (database.isOpen())
                checkpoint();
        });
    }
    return 0;
}

void SqliteAssistant::closeConnection()
{
    database.close();
}

long SqliteAssistant::checkpoint()
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}))
        return -1;
    // One row: busy (1 when a reader or writer kept it from finishing), frames in the log, frames copied.
    if (query.next() && query.value(0).toInt() != 0) {
        m_lastError = QSqlError(QStringLiteral("the checkpoint was held up by another connection"), QString(),
            QSqlError::StatementError);
        return -1;
    }
    return 0;
}

bool SqliteAssistant::openConnection(bool readOnly, bool immutable)
{
    if (QSqlDatabase::contains(m_connectionName))
        database = QSqlDatabase::database(m_connectionName, false);
    else
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(openUri(m_fileName, readOnly, immutable));
    // Another connection's write lock makes a statement wait this long before it fails.
    database.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(m_busyTimeoutMs));
    const bool ok = database.open();
    m_history.attach(database);
    m_outbox.attach(database);
    return ok;
}

QString SqliteAssistant::newerSchemaText()
{
    return QStringLiteral("数据库文件版本较新,只能查看,不能保存");
}

QString SqliteAssistant::openUri(const QString &fileName, bool readOnly, bool immutable)
{
    // SQLite's read-write open without create: a missing file is an error, not a new empty database.
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    return QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)
        + (readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw"))
        + (immutable ? QStringLiteral("&immutable=1") : QString());
}

void SqliteAssistant::readWithoutLogIfNeeded()
{
    {
        QSqlQuery probe(database);
        if (probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return;
        // SQLITE_READONLY or SQLITE_CANTOPEN, extended codes included.
        const int code = probe.lastError().nativeErrorCode().toInt() & 0xff;
        if ((code != 8 && code != 14) || QFileInfo::exists(m_fileName + QStringLiteral("-wal")))
            return;
    }
    // Without a log every commit is in the file itself; a station that starts meanwhile writes into
    // a new log first, so a short read stays whole.
    database.close();
    if (!openConnection(true, true))
        qDebug().noquote() << stamp() << "read-only open failed:" << database.lastError().text();
}

bool SqliteAssistant::run(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    return SqlStatement::run(query, statement, values, &m_lastError);
}

long SqliteAssistant::insertOrUpdate(
    const QString &insert, const QString &update, const QString &key, const QString &value)
{
    if (key.isEmpty()) {
        notify(Notice::Error, kConfigEmpty);
        return -2;
    }
    QSqlQuery query(database);
    if (run(query, insert, {text(key), text(value)}))
        return 0;
    if (!isDuplicate(m_lastError))
        return -1;
    QSqlQuery updateQuery(database);
    return run(updateQuery, update, {text(value), text(key)}) ? 0 : -1;
}

long SqliteAssistant::Insert_SystemConfigInfo(QString data, QString data2)
{
    return insertOrUpdate(QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES (?, ?)"),
        QStringLiteral("UPDATE SystemConfigInfo SET Value = ? WHERE Key = ?"), data, data2);
}

long SqliteAssistant::Insert_SystemConfigInfos(const QVector<QPair<QString, QString>> &pairs)
{
    for (const auto &pair : pairs) {
        if (pair.first.isEmpty()) {
            notify(Notice::Error, kConfigEmpty);
            return -2;
        }
    }
    const bool ok = WriteTransaction::run(database, &m_lastError, [&] {
        for (const auto &pair : pairs) {
            if (Insert_SystemConfigInfo(pair.first, pair.second) != 0)
                return false;
        }
        return true;
    });
    if (!ok) {
        qDebug().noquote() << stamp() << "Insert_SystemConfigInfos failed:" << m_lastError.text();
        return -1;
    }
    m_lastError = QSqlError();
    return 0;
}

QString SqliteAssistant::Select_SystemConfigInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, kConfigEmpty);
        return QString();
    }
    return joinedFirstColumn(QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key = ?"), {data});
}

QStringList SqliteAssistant::Select_SystemConfigKeys()
{
    return firstColumn(QStringLiteral("SELECT Key FROM SystemConfigInfo ORDER BY Key"));
}

long SqliteAssistant::Insert_CarIDConfigInfo(QString data, QString data2)
{
    return insertOrUpdate(QStringLiteral("INSERT INTO CarIDConfigInfo (CarPlnum, Epc) VALUES (?, ?)"),
        QStringLiteral("UPDATE CarIDConfigInfo SET Epc = ? WHERE CarPlnum = ?"), data, data2);
}

QString SqliteAssistant::Select_CarIDConfigInfoEpc(QString data)
{
    return joinedFirstColumn(QStringLiteral("SELECT Epc FROM CarIDConfigInfo WHERE CarPlnum = ?"), {data});
}

QStringList SqliteAssistant::Select_CarIDConfigInfoPlates(QString data)
{
    return firstColumn(
        QStringLiteral("SELECT CarPlnum FROM CarIDConfigInfo WHERE Epc = ? ORDER BY CarPlnum"), {data});
}

QStringList SqliteAssistant::firstColumn(const QString &statement, const QVariantList &values)
{
    QStringList result;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, statement, values))
        return result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

QString SqliteAssistant::joinedFirstColumn(const QString &statement, const QVariantList &values)
{
    QString result(QLatin1String(""));
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, statement, values))
        return result;
    while (query.next())
        result += query.value(0).toString();
    return result;
}

long SqliteAssistant::insertRecord(const QString &statement, const QVariantList &values,
    const QString &savedText, const QString &duplicateText)
{
    QSqlQuery query(database);
    if (run(query, statement, values)) {
        if (!savedText.isEmpty())
            notify(Notice::Info, savedText);
        return 0;
    }
    if (isDuplicate(m_lastError))
        notify(Notice::Error, duplicateText);
    qDebug().noquote() << stamp() << "insert failed:" << m_lastError.databaseText();
    return -1;
}

long SqliteAssistant::deleteRecord(
    const QString &statement, const QVariant &value, const QString &deletedText)
{
    QSqlQuery query(database);
    if (run(query, statement, {value})) {
        notify(Notice::Info, deletedText);
        return 0;
    }
    notify(Notice::Error, m_lastError.databaseText());
    return -1;
}

long SqliteAssistant::Insert_GoodTypeInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("货物类型不能为空"));
        return -2;
    }
    return insertRecord(QStringLiteral("INSERT INTO GoodTypeInfo (Name) VALUES (?)"), {data},
        QStringLiteral("货物信息保存成功"), QStringLiteral("货物信息已存在"));
}

QStringList SqliteAssistant::Select_GoodTypeInfo()
{
    return firstColumn(QStringLiteral("SELECT * FROM GoodTypeInfo"));
}

long SqliteAssistant::Delete_GoodTypeInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("货物类型不能为空"));
        return -2;
    }
    return deleteRecord(
        QStringLiteral("DELETE FROM GoodTypeInfo WHERE Name = ?"), data, QStringLiteral("货物信息删除成功"));
}

long SqliteAssistant::Insert_CustomerInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("用户信息不能为空"));
        return -2;
    }
    return insertRecord(QStringLiteral("INSERT INTO CustomerInfo (Name) VALUES (?)"), {data},
        QStringLiteral("客户信息保存成功"), QStringLiteral("客户信息已存在"));
}

QStringList SqliteAssistant::Select_CustomerInfo()
{
    return firstColumn(QStringLiteral("SELECT * FROM CustomerInfo"));
}

long SqliteAssistant::Delete_CustomerInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("删除信息不能为空"));
        return -2;
    }
    return deleteRecord(
        QStringLiteral("DELETE FROM CustomerInfo WHERE Name = ?"), data, QStringLiteral("客户信息删除成功"));
}

long SqliteAssistant::Insert_EquipmentInfo(QString data, QString data2)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("设备信息不能为空"));
        return -2;
    }
    return insertRecord(QStringLiteral("INSERT INTO EquipmentInfo (Code, RegistrationKey) VALUES (?, ?)"),
        {data, text(data2)}, QStringLiteral("设备信息保存成功"), QStringLiteral("设备信息已存在"));
}

QStringList SqliteAssistant::Select_EqptInfo()
{
    return firstColumn(QStringLiteral("SELECT Code FROM EquipmentInfo"));
}

long SqliteAssistant::Delete_EquipmentInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("设备号不能为空"));
        return -2;
    }
    return deleteRecord(
        QStringLiteral("DELETE FROM EquipmentInfo WHERE Code = ?"), data, QStringLiteral("设备信息删除成功"));
}

QString SqliteAssistant::Select_AdminInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("不能为空"));
        return QString();
    }
    return joinedFirstColumn(QStringLiteral("SELECT Password FROM AdminInfo WHERE Name = ?"), {data});
}

QString SqliteAssistant::Select_AdminInfoName()
{
    return joinedFirstColumn(QStringLiteral("SELECT Name FROM AdminInfo"));
}

long SqliteAssistant::Updata_AdminInfo(QString data)
{
    // Each row gets its own salt; the rows change together or not at all.
    const bool ok = WriteTransaction::run(database, &m_lastError, [&] {
        QVector<qlonglong> rows;
        {
            QSqlQuery query(database);
            query.setForwardOnly(true);
            if (!run(query, QStringLiteral("SELECT rowid FROM AdminInfo"), {}))
                return false;
            while (query.next())
                rows << query.value(0).toLongLong();
        }
        for (qlonglong row : qAsConst(rows)) {
            QSqlQuery query(database);
            if (!run(query, QStringLiteral("UPDATE AdminInfo SET Password = ? WHERE rowid = ?"),
                    {PasswordHash::hash(data), row}))
                return false;
        }
        return true;
    });
    if (!ok) {
        notify(Notice::Error, m_lastError.text());
        return -1;
    }
    m_lastError = QSqlError();
    notify(Notice::Info, QStringLiteral("密码更新成功,请勿忘记"));
    return 0;
}

long SqliteAssistant::Insert_UserInfo(QString data, QString data2, QString data3)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("用户名不能为空"));
        return -2;
    }
    return insertRecord(QStringLiteral("INSERT INTO UserInfo (Code, Name, Password) VALUES (?, ?, ?)"),
        {data, text(data2), PasswordHash::hash(data3)}, QStringLiteral("用户信息保存成功"),
        QStringLiteral("用户编号已存在,请更改用户编号"));
}

QStringList SqliteAssistant::Select_UserInfo()
{
    return firstColumn(QStringLiteral("SELECT Name FROM UserInfo"));
}

QStringList SqliteAssistant::Select_UserInfo2()
{
    return firstColumn(QStringLiteral("SELECT Code FROM UserInfo"));
}

QString SqliteAssistant::Select_UserInfo3(QString data)
{
    return joinedFirstColumn(QStringLiteral("SELECT Password FROM UserInfo WHERE Name = ?"), {text(data)});
}

long SqliteAssistant::Delete_UserInfo(QString data)
{
    if (data.isEmpty()) {
        notify(Notice::Error, QStringLiteral("用户选择失败"));
        return -2;
    }
    return deleteRecord(
        QStringLiteral("DELETE FROM UserInfo WHERE Code = ?"), data, QStringLiteral("用户信息删除成功"));
}

long SqliteAssistant::Insert_WeighingRun(QString data, QString data2, QString data3, QString data4,
    QString data5, QString data6, QString data7, QString data8, QString data9, QString data10)
{
    if (data4.isEmpty()) {
        notify(Notice::Error, QStringLiteral("称重信息不能为空"));
        return -2;
    }
    const double weight = numberOrZero(data3);
    const double rounded = std::round(weight * 100.0) / 100.0;
    return insertRecord(
        QStringLiteral("INSERT INTO WeighingRun (Time, SerialNo, Weight, Type, Pound, RealCache, "
                       "Operator, GoodsType, Customer, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {text(data), text(data2), std::isfinite(rounded) ? rounded : weight, data4, text(data5), text(data6),
            text(data7), text(data8), text(data9), text(data10)},
        QString(), QStringLiteral("重量信息已存在"));
}

long SqliteAssistant::Delete_WeighingRun(int data)
{
    return deleteRecord(
        QStringLiteral("DELETE FROM WeighingRun WHERE ECode = ?"), data, QStringLiteral("数据删除成功"));
}

int SqliteAssistant::GetRowounts(QString tableName)
{
    // Only the schema's own names reach the statement, and then as a quoted identifier.
    if (!DatabaseSchema::tableNames().contains(tableName)) {
        m_lastError =
            QSqlError(QStringLiteral("not a table of the schema"), QString(), QSqlError::StatementError);
        qDebug().noquote() << stamp() << "GetRowounts error:" << m_lastError.text();
        return 0;
    }
    const QString identifier = QLatin1Char('"')
        % QString(tableName).replace(QLatin1Char('"'), QStringLiteral("\"\"")) % QLatin1Char('"');
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, QStringLiteral("SELECT COUNT(*) FROM ") % identifier, {}) || !query.next()) {
        qDebug().noquote() << stamp() << "GetRowounts error:" << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

void SqliteAssistant::fillTable(QTableWidget *weight, QSqlQuery &query, Colours colours)
{
    QVector<QStringList> rows;
    const int columns = weight->columnCount();
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < 10; ++c)
            row << query.value(c).toString();
        rows << row;
    }
    weight->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        const bool timed = numberOrZero(row.at(kTimeColumn)) > 0;
        for (int c = 0; c < columns; ++c) {
            auto *item = new QTableWidgetItem(c < row.size() ? row.at(c) : QString());
            if (timed)
                item->setForeground(QBrush(QColor(255, 0, 0)));
            else if (colours == Colours::RedWhenTimedElseGreen)
                item->setForeground(QBrush(QColor(0, 255, 0)));
            weight->setItem(r, c, item);
        }
    }
}

long SqliteAssistant::select_ui_WeighingRun(QTableWidget *weight, int sumCount)
{
    if (!weight)
        return -2;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query,
            QStringLiteral("SELECT ") % kWeighingColumns
                % QStringLiteral(" FROM WeighingRun ORDER BY ECode DESC LIMIT ?"),
            {qMax(sumCount, 0)})) {
        notify(Notice::Error, m_lastError.databaseText());
        return -1;
    }
    fillTable(weight, query, Colours::RedWhenTimed);
    return 0;
}

long SqliteAssistant::SelectInfo_sqliteView(QTableWidget *weight, SelectInfor &infor, int sumCount)
{
    if (!weight)
        return -2;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query,
            QStringLiteral("SELECT ") % kWeighingColumns
                % QStringLiteral(" FROM WeighingRun WHERE Time BETWEEN ? AND ? AND Operator LIKE ? "
                                 "ORDER BY Time DESC LIMIT ?"),
            {QString::fromUtf8(infor.startTime), QString::fromUtf8(infor.stopTime),
                QString::fromUtf8(infor.Operator), qMax(sumCount, 0)}))
        return -1;
    fillTable(weight, query, Colours::RedWhenTimedElseGreen);
    return 0;
}

bool SqliteAssistant::requireFullSync()
{
    QSqlQuery query(database);
    return run(query, QStringLiteral("PRAGMA synchronous = FULL"), {});
}

long SqliteAssistant::useWriteAheadLog()
{
    if (m_readOnly || m_newerSchema || !database.isOpen() || !DatabaseSchema::isPrepared(database)) {
        m_lastError =
            QSqlError(QStringLiteral("not a writable station file"), QString(), QSqlError::StatementError);
        return -1;
    }
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, QStringLiteral("PRAGMA journal_mode = WAL"), {}) || !query.next()) {
        qDebug().noquote() << stamp() << "PRAGMA journal_mode failed:" << m_lastError.text();
        return -1;
    }
    const QString mode = query.value(0).toString();
    if (mode != QLatin1String("wal")) {
        m_lastError =
            QSqlError(QStringLiteral("journal mode stays ") + mode, QString(), QSqlError::StatementError);
        qDebug().noquote() << stamp() << "database: journal mode stays" << mode << "for now";
        return -1;
    }
    // The log is brought back into the file every ~400 KB instead of 4 MB, and cut back to 512 KB
    // after each time: room freed on a full disk stays free for the rows, not for a regrown log.
    // Pragmas take no bound value; the numbers are the program's own.
    QSqlQuery bound(database);
    if (!run(bound, QStringLiteral("PRAGMA journal_size_limit = %1").arg(JournalSizeLimit), {})
        || !run(bound, QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(AutoCheckpointPages), {}))
        qDebug().noquote() << stamp() << "database: log size bound not set:" << m_lastError.text();
    // WAL with NORMAL would lose the last commits at a power cut: the full sync stays.
    return requireFullSync() ? 0 : -1;
}

void SqliteAssistant::prepareSchema()
{
    if (!requireFullSync())
        qDebug().noquote() << stamp() << "PRAGMA synchronous failed:" << m_lastError.text();
    QString error;
    const int version = DatabaseSchema::version(database, &error);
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
            database.close();
            if (!openConnection(true) || !requireFullSync())
                qDebug().noquote() << stamp() << "read-only open failed:" << database.lastError().text();
        }
        notify(Notice::Error, newerSchemaText());
    } else if (version < 0) {
        qDebug().noquote() << stamp() << "database schema: version unreadable:" << error;
    } else if (!m_readOnly && version < DatabaseSchema::CurrentVersion
        && DatabaseSchema::isPrepared(database)) {
        // Only a prepared station file is brought up, and only when it is behind: an up-to-date file
        // is not written at all.
        DatabaseSchema::upgrade(database);
    }
    // The connection is open; a step that could not be made shows in the operations that need it.
    m_lastError = QSqlError();
}

long SqliteAssistant::Insert_CarIDConfigInfoAndBindingOutbox(QString data, QString data2, qint64 *seq)
{
    if (data.isEmpty() || data2.isEmpty()) {
        notify(Notice::Error, kConfigEmpty);
        return -2;
    }
    // Whatever else ran on this connection, "saved" follows only a commit that a power cut keeps.
    if (!requireFullSync())
        return -1;
    qint64 newSeq = 0;
    qlonglong pending = 0;
    bool full = false;
    const bool ok = WriteTransaction::run(database, &m_lastError, [&] {
        if (!m_outbox.pendingCount(&pending))
            return false;
        if (pending >= BindingOutboxLimit) {
            m_lastError =
                QSqlError(QStringLiteral("the binding outbox is full"), QString(), QSqlError::StatementError);
            full = true;
            return false;
        }
        const QString createdAt = stamp();
        return Insert_CarIDConfigInfo(data, data2) == 0 && m_outbox.append(data, data2, createdAt, &newSeq)
            && m_history.made(newSeq, data, data2, createdAt);
    });
    if (full) {
        qDebug().noquote() << stamp() << "Insert_CarIDConfigInfoAndBindingOutbox:" << pending
                           << "bindings wait already, binding refused";
        return BindingOutboxFull;
    }
    if (!ok)
        return -1;
    if (seq)
        *seq = newSeq;
    return 0;
}

long SqliteAssistant::Delete_BindingHistoryExpired(int *removed)
{
    if (removed)
        *removed = 0;
    if (m_readOnly || m_newerSchema) {
        m_lastError =
            QSqlError(QStringLiteral("the connection is read-only"), QString(), QSqlError::StatementError);
        return -1;
    }
    const QString value = Select_SystemConfigInfo(HistoryStore::KeepDaysKey);
    const int days = HistoryStore::keepDays(value);
    int count = 0;
    const long result = m_history.Delete_BindingHistoryOlderThan(days, &count);
    if (result == 0 && count > 0)
        qDebug().noquote() << stamp() << "history:" << count << "binding(s) older than" << days
                           << "days removed";
    else if (result != 0)
        qDebug().noquote() << stamp() << "history: pruning failed:" << m_lastError.text();
    if (removed)
        *removed = count;
    return result;
}
