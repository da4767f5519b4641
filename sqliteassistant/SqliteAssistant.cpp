/*
 * Gives the rest of the program one object for the database: most calls go straight to the store
 * for settings, bindings, outbox, history or records, and statusOf() turns the store's result into
 * a number. 0 is success, -1 a failure and -2 an argument the store turned down; bindings add
 * BindingOutboxFull. The history and outbox stores work on their own handle of the database, which
 * connectSql() gives them, so it has to run before they are used. The destructor takes those
 * handles back. Pruning of the history is the one operation put together here, from a setting and
 * a delete.
 */
#include "SqliteAssistant.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QDebug>

#include "PasswordHash.h"

namespace {

long statusOf(db::SettingsStore::Result result)
{
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added later. Failed leaves the switch and shares the final -1 with any value not
    // listed.
    switch (result) {
    case db::SettingsStore::Result::Saved: return 0;
    case db::SettingsStore::Result::EmptyKey: return -2;
    case db::SettingsStore::Result::Failed: break;
    }
    return -1;
}

long statusOf(db::BindingStore::Result result)
{
    switch (result) {
    case db::BindingStore::Result::Saved: return 0;
    case db::BindingStore::Result::EmptyArgument: return -2;
    // A full outbox gets its own code, so that callers can tell it from a failed statement.
    case db::BindingStore::Result::OutboxFull: return SqliteAssistant::BindingOutboxFull;
    case db::BindingStore::Result::Failed: break;
    }
    return -1;
}

long statusOf(db::RecordsStore::Result result)
{
    switch (result) {
    case db::RecordsStore::Result::Done: return 0;
    case db::RecordsStore::Result::EmptyArgument: return -2;
    case db::RecordsStore::Result::Failed: break;
    }
    return -1;
}

// The outbox's and the history's results alike.
template<typename Result> long statusOf(Result result)
{
    // An exact non-template overload wins over a template, so settings, bindings and records
    // results never arrive here. Another result type compiles only if it has Done, BadArgument and
    // Failed.
    switch (result) {
    case Result::Done: return 0;
    case Result::BadArgument: return -2;
    case Result::Failed: break;
    }
    return -1;
}

} // namespace

SqliteAssistant::SqliteAssistant(QObject *parent)
    : QObject(parent)
{ }

SqliteAssistant::~SqliteAssistant()
{
    // The destructor body runs before any member is destroyed, so the close and the release of
    // both handles happen whatever order the members are declared in.
    m_connection.close();
    // The stores hold the connection too; it is removed only when nobody does.
    m_history.attach(QSqlDatabase());
    m_outbox.attach(QSqlDatabase());
}

void SqliteAssistant::setNotifier(Notifier notifier)
{
    m_connection.setNotifier(std::move(notifier));
}

void SqliteAssistant::setDatabaseName(const QString &fileName)
{
    m_connection.setDatabaseName(fileName);
}

void SqliteAssistant::setConnectionName(const QString &name)
{
    m_connection.setConnectionName(name);
}

void SqliteAssistant::setReadOnly(bool readOnly)
{
    m_connection.setReadOnly(readOnly);
}

void SqliteAssistant::setBusyTimeout(int ms)
{
    m_connection.setBusyTimeout(ms);
}

QString SqliteAssistant::databaseName() const
{
    return m_connection.databaseName();
}

QSqlDatabase SqliteAssistant::connection() const
{
    return m_connection.database();
}

QSqlError SqliteAssistant::lastError() const
{
    return m_connection.error();
}

bool SqliteAssistant::checkPassword(const QString &candidate, const QString &stored)
{
    return PasswordHash::verify(candidate, stored);
}

bool SqliteAssistant::isDuplicate(const QSqlError &error)
{
    return db::Connection::isDuplicate(error);
}

QString SqliteAssistant::newerSchemaText()
{
    return db::Connection::newerSchemaText();
}

// Both stores must get the handle from the same connection; a store left out here would go on
// using the handle it had before.
void SqliteAssistant::attachStores()
{
    m_history.attach(m_connection.database());
    m_outbox.attach(m_connection.database());
}

long SqliteAssistant::connectSql()
{
    // A second call on an open connection changes nothing: the stores keep their handles and no
    // further quit handler is added.
    if (m_connection.isOpen())
        return 0;
    const bool opened = m_connection.open();
    // The stores are attached before the result is tested, so after a failed open they hold the
    // connection's current handle and not one from an earlier open.
    attachStores();
    if (!opened)
        return -1;
    QCoreApplication *app = QCoreApplication::instance();
    // The quit checkpoint writes, so read-only connections and files with a newer schema are left
    // out. m_quitHooked keeps a close and reopen from connecting the handler twice. The thread
    // test matters because Qt allows a database connection to be used only in the thread that
    // created it, and for an object in another thread the call would be queued and might not run
    // before the exit.
    if (app && !isReadOnly() && !isNewerSchema() && !m_quitHooked && thread() == app->thread()) {
        // A clean exit leaves KV_DATA complete on its own, whatever becomes of the log beside it.
        m_quitHooked = true;
        // Passing `this` as context makes Qt drop the connection when this object is destroyed, so
        // the lambda cannot run on a dead object.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // Tested at quit time, since closeConnection() may have been called after the handler
            // was connected.
            if (m_connection.isOpen())
                checkpoint();
        });
    }
    return 0;
}

// Unlike the destructor, this leaves the history and outbox stores with their handles; the next
// connectSql() that opens the file replaces them.
void SqliteAssistant::closeConnection()
{
    m_connection.close();
}

long SqliteAssistant::checkpoint()
{
    return m_connection.checkpoint() ? 0 : -1;
}

long SqliteAssistant::useWriteAheadLog()
{
    return m_connection.useWriteAheadLog() ? 0 : -1;
}

long SqliteAssistant::Insert_SystemConfigInfo(QString data, QString data2)
{
    return statusOf(m_settings.save(data, data2));
}

long SqliteAssistant::Insert_SystemConfigInfos(const QVector<QPair<QString, QString>> &pairs)
{
    return statusOf(m_settings.saveAll(pairs));
}

// The text is returned without a status code, so a caller that must tell a failed read from a
// missing value has to look at lastError().
QString SqliteAssistant::Select_SystemConfigInfo(QString data)
{
    return m_settings.value(data);
}

QStringList SqliteAssistant::Select_SystemConfigKeys()
{
    return m_settings.keys();
}

long SqliteAssistant::Insert_CarIDConfigInfo(QString data, QString data2)
{
    return statusOf(m_bindings.save(data, data2));
}

QString SqliteAssistant::Select_CarIDConfigInfoEpc(QString data)
{
    return m_bindings.cardOf(data);
}

QStringList SqliteAssistant::Select_CarIDConfigInfoPlates(QString data)
{
    return m_bindings.platesOf(data);
}

long SqliteAssistant::Insert_CarIDConfigInfoAndBindingOutbox(QString data, QString data2, qint64 *seq)
{
    return statusOf(m_bindings.bind(data, data2, seq));
}

long SqliteAssistant::Select_BindingOutboxFirst(BindingOutboxRow &row)
{
    return statusOf(m_outbox.head(row));
}

long SqliteAssistant::Select_BindingOutboxAfter(qint64 afterSeq, int count, QVector<BindingOutboxRow> &rows)
{
    return statusOf(m_outbox.pendingAfter(afterSeq, count, rows));
}

long SqliteAssistant::Select_BindingOutboxRows(const std::function<void(const BindingOutboxRow &)> &visit)
{
    return statusOf(m_outbox.forEach(visit));
}

long SqliteAssistant::Select_BindingOutboxStats(BindingOutboxStats &stats)
{
    return statusOf(m_outbox.stats(stats));
}

long SqliteAssistant::Delete_BindingOutbox(const QList<qint64> &seqs)
{
    return statusOf(m_outbox.removeTaken(seqs));
}

long SqliteAssistant::Update_BindingOutboxAttempt(qint64 seq, const QString &error)
{
    return statusOf(m_outbox.markAttempt(seq, error));
}

long SqliteAssistant::Update_BindingOutboxRefused(qint64 seq, const QString &error)
{
    return statusOf(m_outbox.markRefused(seq, error));
}

long SqliteAssistant::Update_BindingOutboxRequeue(qint64 seq, int *changed)
{
    return statusOf(m_outbox.requeue(seq, changed));
}

long SqliteAssistant::Update_BindingOutboxRequeueRefused(int *changed)
{
    return statusOf(m_outbox.requeueRefused(changed));
}

long SqliteAssistant::Delete_BindingOutboxAll(int *changed)
{
    return statusOf(m_outbox.clear(changed));
}

long SqliteAssistant::Select_BindingHistoryLatest(int count, QVector<BindingHistoryRow> &rows)
{
    return statusOf(m_history.latest(count, rows));
}

long SqliteAssistant::Select_BindingHistoryRows(
    const BindingHistoryFilter &filter, const std::function<void(const BindingHistoryRow &)> &visit)
{
    return statusOf(m_history.forEach(filter, visit));
}

long SqliteAssistant::Delete_BindingHistoryOlderThan(int days, int *removed)
{
    return statusOf(m_history.removeOlderThan(days, removed));
}

long SqliteAssistant::Insert_GoodTypeInfo(QString data)
{
    return statusOf(m_records.insertGoodType(data));
}

QStringList SqliteAssistant::Select_GoodTypeInfo()
{
    return m_records.goodTypes();
}

long SqliteAssistant::Delete_GoodTypeInfo(QString data)
{
    return statusOf(m_records.deleteGoodType(data));
}

long SqliteAssistant::Insert_CustomerInfo(QString data)
{
    return statusOf(m_records.insertCustomer(data));
}

QStringList SqliteAssistant::Select_CustomerInfo()
{
    return m_records.customers();
}

long SqliteAssistant::Delete_CustomerInfo(QString data)
{
    return statusOf(m_records.deleteCustomer(data));
}

// `data` is the equipment code and `data2` its registration key; Delete_EquipmentInfo() takes the
// code alone.
long SqliteAssistant::Insert_EquipmentInfo(QString data, QString data2)
{
    return statusOf(m_records.insertEquipment(data, data2));
}

QStringList SqliteAssistant::Select_EqptInfo()
{
    return m_records.equipmentCodes();
}

long SqliteAssistant::Delete_EquipmentInfo(QString data)
{
    return statusOf(m_records.deleteEquipment(data));
}

QString SqliteAssistant::Select_AdminInfo(QString data)
{
    return m_records.adminPasswords(data);
}

QString SqliteAssistant::Select_AdminInfoName()
{
    return m_records.adminNames();
}

// `data` is the new password itself, not a hash: the store hashes it. No name is taken, because
// the change applies to every administrator row.
long SqliteAssistant::Updata_AdminInfo(QString data)
{
    return statusOf(m_records.setAdminPassword(data));
}

// The arguments are the code, the name and the password, in that order. All three are texts, so a
// swapped pair would compile and be stored under the wrong column.
long SqliteAssistant::Insert_UserInfo(QString data, QString data2, QString data3)
{
    return statusOf(m_records.insertUser(data, data2, data3));
}

QStringList SqliteAssistant::Select_UserInfo()
{
    return m_records.userNames();
}

QStringList SqliteAssistant::Select_UserInfo2()
{
    return m_records.userCodes();
}

// Looks the user up by name, whereas Delete_UserInfo() takes the code.
QString SqliteAssistant::Select_UserInfo3(QString data)
{
    return m_records.userPasswords(data);
}

long SqliteAssistant::Delete_UserInfo(QString data)
{
    return statusOf(m_records.deleteUser(data));
}

long SqliteAssistant::Insert_WeighingRun(QString data, QString data2, QString data3, QString data4,
    QString data5, QString data6, QString data7, QString data8, QString data9, QString data10)
{
    // The braces fill WeighingRun by position: time, serialNo, weight, type, pound, realCache,
    // operatorName, goodsType, customer, notes. All ten are QString, so reordering the fields or
    // the arguments still compiles but puts values in the wrong columns.
    return statusOf(
        m_records.insertWeighingRun({data, data2, data3, data4, data5, data6, data7, data8, data9, data10}));
}

long SqliteAssistant::Delete_WeighingRun(int data)
{
    return statusOf(m_records.deleteWeighingRun(data));
}

int SqliteAssistant::GetRowounts(QString tableName)
{
    // rowCount() gives -1 for an unknown table or a failed count, and qMax() turns that into 0. A
    // 0 from here is therefore no proof that the table is empty.
    return qMax(m_records.rowCount(tableName), 0);
}

long SqliteAssistant::Delete_BindingHistoryExpired(int *removed)
{
    // `removed` may be null. When given it is zeroed first, so the early return below also leaves
    // a defined number.
    if (removed)
        *removed = 0;
    // Refused before any statement runs. The error is written into the connection's own slot, so
    // lastError() explains this -1 like that of a failed statement.
    if (isReadOnly() || isNewerSchema()) {
        *m_connection.lastError() =
            QSqlError(QStringLiteral("the connection is read-only"), QString(), QSqlError::StatementError);
        return -1;
    }
    // The setting is read on each call, so a changed number of days applies from the next pruning
    // without a restart.
    const QString value = Select_SystemConfigInfo(HistoryStore::KeepDaysKey);
    const int days = HistoryStore::keepDays(value);
    // A local count is needed because the log line uses it even when the caller passed no
    // `removed`.
    int count = 0;
    const long result = Delete_BindingHistoryOlderThan(days, &count);
    // A run that removes nothing logs nothing; only removed bindings or a failure leave a line.
    if (result == 0 && count > 0)
        qDebug().noquote() << AppLog::stamp() << "history:" << count << "binding(s) older than" << days
                           << "days removed";
    else if (result != 0)
        qDebug().noquote() << AppLog::stamp() << "history: pruning failed:" << m_connection.error().text();
    if (removed)
        *removed = count;
    return result;
}
