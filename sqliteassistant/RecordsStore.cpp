/*
 * Stores and reads the station's goods types, customers, equipment, administrators, users and
 * weighing runs. Empty required text is turned away through emptyArgument() before a statement
 * runs; inserts and deletes then go through insertRecord() and deleteRecord(), which run the
 * statement and raise the notices. Lists come from the connection's column helpers, weighing runs
 * from weighingRuns(), which reads its columns by position. Only setAdminPassword() opens a write
 * transaction, because it updates its rows one by one.
 */
#include "RecordsStore.h"

#include <QDebug>
#include <QSqlQuery>

#include <cmath>

#include "AppLog.h"
#include "DatabaseConnection.h"
#include "DatabaseSchema.h"
#include "PasswordHash.h"
#include "SqlStatement.h"
#include "WriteTransaction.h"

namespace db {

namespace {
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

// The order is a contract: the SELECTs for weighing runs are joined from this list, and callers
// find each cell at the same index, ECode at 0 and Notes at 9. SerialNo is stored with a run but
// is not among them.
const QStringList &RecordsStore::weighingRunColumns()
{
    static const QStringList columns {QStringLiteral("ECode"), QStringLiteral("Operator"),
        QStringLiteral("Pound"), QStringLiteral("Weight"), QStringLiteral("Type"), QStringLiteral("Time"),
        QStringLiteral("RealCache"), QStringLiteral("GoodsType"), QStringLiteral("Customer"),
        QStringLiteral("Notes")};
    return columns;
}

// Returns the result as well as raising the notice, so a check can end its method in one
// statement.
RecordsStore::Result RecordsStore::emptyArgument(const QString &text)
{
    m_connection.notify(Notice::Error, text);
    return Result::EmptyArgument;
}

// An empty savedText makes success silent. Of the failures only a duplicate gets a notice here;
// each is logged, and both kinds return Failed, so the result alone does not tell a caller which
// it was.
RecordsStore::Result RecordsStore::insertRecord(const QString &statement, const QVariantList &values,
    const QString &savedText, const QString &duplicateText)
{
    QSqlQuery query(m_connection.database());
    if (m_connection.run(query, statement, values)) {
        if (!savedText.isEmpty())
            m_connection.notify(Notice::Info, savedText);
        return Result::Done;
    }
    if (Connection::isDuplicate(m_connection.error()))
        m_connection.notify(Notice::Error, duplicateText);
    qDebug().noquote() << AppLog::stamp() << "insert failed:" << m_connection.error().databaseText();
    return Result::Failed;
}

// Done means that the statement ran; a key that matches no row gives it as well. A failure is
// shown with the database's own text.
RecordsStore::Result RecordsStore::deleteRecord(
    const QString &statement, const QVariant &value, const QString &deletedText)
{
    QSqlQuery query(m_connection.database());
    if (m_connection.run(query, statement, {value})) {
        m_connection.notify(Notice::Info, deletedText);
        return Result::Done;
    }
    m_connection.notify(Notice::Error, m_connection.error().databaseText());
    return Result::Failed;
}

RecordsStore::Result RecordsStore::insertGoodType(const QString &name)
{
    if (name.isEmpty())
        return emptyArgument(QStringLiteral("货物类型不能为空"));
    return insertRecord(QStringLiteral("INSERT INTO GoodTypeInfo (Name) VALUES (?)"), {name},
        QStringLiteral("货物信息保存成功"), QStringLiteral("货物信息已存在"));
}

// The statement names no column, so the list depends on the name being the first column of the
// table. customers() relies on the same.
QStringList RecordsStore::goodTypes()
{
    return m_connection.firstColumn(QStringLiteral("SELECT * FROM GoodTypeInfo"));
}

RecordsStore::Result RecordsStore::deleteGoodType(const QString &name)
{
    if (name.isEmpty())
        return emptyArgument(QStringLiteral("货物类型不能为空"));
    return deleteRecord(
        QStringLiteral("DELETE FROM GoodTypeInfo WHERE Name = ?"), name, QStringLiteral("货物信息删除成功"));
}

RecordsStore::Result RecordsStore::insertCustomer(const QString &name)
{
    if (name.isEmpty())
        return emptyArgument(QStringLiteral("用户信息不能为空"));
    return insertRecord(QStringLiteral("INSERT INTO CustomerInfo (Name) VALUES (?)"), {name},
        QStringLiteral("客户信息保存成功"), QStringLiteral("客户信息已存在"));
}

QStringList RecordsStore::customers()
{
    return m_connection.firstColumn(QStringLiteral("SELECT * FROM CustomerInfo"));
}

RecordsStore::Result RecordsStore::deleteCustomer(const QString &name)
{
    if (name.isEmpty())
        return emptyArgument(QStringLiteral("删除信息不能为空"));
    return deleteRecord(
        QStringLiteral("DELETE FROM CustomerInfo WHERE Name = ?"), name, QStringLiteral("客户信息删除成功"));
}

// Only the code is required; the registration key may be empty.
RecordsStore::Result RecordsStore::insertEquipment(const QString &code, const QString &registrationKey)
{
    if (code.isEmpty())
        return emptyArgument(QStringLiteral("设备信息不能为空"));
    return insertRecord(QStringLiteral("INSERT INTO EquipmentInfo (Code, RegistrationKey) VALUES (?, ?)"),
        {code, text(registrationKey)}, QStringLiteral("设备信息保存成功"), QStringLiteral("设备信息已存在"));
}

QStringList RecordsStore::equipmentCodes()
{
    return m_connection.firstColumn(QStringLiteral("SELECT Code FROM EquipmentInfo"));
}

RecordsStore::Result RecordsStore::deleteEquipment(const QString &code)
{
    if (code.isEmpty())
        return emptyArgument(QStringLiteral("设备号不能为空"));
    return deleteRecord(
        QStringLiteral("DELETE FROM EquipmentInfo WHERE Code = ?"), code, QStringLiteral("设备信息删除成功"));
}

// The Password values come back as stored, those of several matching rows joined into one string.
// An empty name gives a notice and a null string, and no statement runs.
QString RecordsStore::adminPasswords(const QString &name)
{
    if (name.isEmpty()) {
        m_connection.notify(Notice::Error, QStringLiteral("不能为空"));
        return QString();
    }
    return m_connection.joinedFirstColumn(
        QStringLiteral("SELECT Password FROM AdminInfo WHERE Name = ?"), {name});
}

QString RecordsStore::adminNames()
{
    return m_connection.joinedFirstColumn(QStringLiteral("SELECT Name FROM AdminInfo"));
}

// Gives each administrator the same new password; there is no choice by name.
RecordsStore::Result RecordsStore::setAdminPassword(const QString &password)
{
    const QSqlDatabase database = m_connection.database();
    QSqlError *error = m_connection.lastError();
    // Each row gets its own salt; the rows change together or not at all.
    const bool ok = WriteTransaction::run(database, error, [&] {
        // The rowids are gathered first and the SELECT is closed at the end of its block, so no
        // read is open on AdminInfo while its rows are being updated.
        QVector<qlonglong> rows;
        {
            QSqlQuery query(database);
            query.setForwardOnly(true);
            if (!m_connection.run(query, QStringLiteral("SELECT rowid FROM AdminInfo"), {}))
                return false;
            while (query.next())
                rows << query.value(0).toLongLong();
        }
        for (qlonglong row : qAsConst(rows)) {
            QSqlQuery query(database);
            if (!m_connection.run(query, QStringLiteral("UPDATE AdminInfo SET Password = ? WHERE rowid = ?"),
                    {PasswordHash::hash(password), row}))
                return false;
        }
        return true;
    });
    if (!ok) {
        m_connection.notify(Notice::Error, error->text());
        return Result::Failed;
    }
    *error = QSqlError();
    m_connection.notify(Notice::Info, QStringLiteral("密码更新成功，请勿忘记"));
    return Result::Done;
}

// Only the hash of the password reaches the table. Code is the one field that must be filled, and
// a code already in use brings the duplicate notice.
RecordsStore::Result RecordsStore::insertUser(
    const QString &code, const QString &name, const QString &password)
{
    if (code.isEmpty())
        return emptyArgument(QStringLiteral("用户名不能为空"));
    return insertRecord(QStringLiteral("INSERT INTO UserInfo (Code, Name, Password) VALUES (?, ?, ?)"),
        {code, text(name), PasswordHash::hash(password)}, QStringLiteral("用户信息保存成功"),
        QStringLiteral("用户编号已存在，请更改用户编号"));
}

QStringList RecordsStore::userNames()
{
    return m_connection.firstColumn(QStringLiteral("SELECT Name FROM UserInfo"));
}

QStringList RecordsStore::userCodes()
{
    return m_connection.firstColumn(QStringLiteral("SELECT Code FROM UserInfo"));
}

// Looks users up by Name, while deleteUser() goes by Code. Users who share a name have their
// stored passwords joined in the result.
QString RecordsStore::userPasswords(const QString &name)
{
    return m_connection.joinedFirstColumn(
        QStringLiteral("SELECT Password FROM UserInfo WHERE Name = ?"), {text(name)});
}

RecordsStore::Result RecordsStore::deleteUser(const QString &code)
{
    if (code.isEmpty())
        return emptyArgument(QStringLiteral("用户选择失败"));
    return deleteRecord(
        QStringLiteral("DELETE FROM UserInfo WHERE Code = ?"), code, QStringLiteral("用户信息删除成功"));
}

// type is the only field whose absence stops the insert.
RecordsStore::Result RecordsStore::insertWeighingRun(const WeighingRun &run)
{
    if (run.type.isEmpty())
        return emptyArgument(QStringLiteral("称重信息不能为空"));
    // A weight that cannot be read is stored as 0; the run itself is still recorded.
    const double weight = numberOrZero(run.weight);
    // Rounds to two decimals, halves away from zero: 12.346 becomes 1234.6, then 1235, then 12.35.
    // For a weight such as 1e307 the multiplication overflows to infinity, which is why the INSERT
    // falls back to the unrounded value.
    const double rounded = std::round(weight * 100.0) / 100.0;
    // ECode is left to the database. The empty saved text lets a successful weighing pass without
    // a notice.
    return insertRecord(
        QStringLiteral("INSERT INTO WeighingRun (Time, SerialNo, Weight, Type, Pound, RealCache, "
                       "Operator, GoodsType, Customer, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {text(run.time), text(run.serialNo), std::isfinite(rounded) ? rounded : weight, run.type,
            text(run.pound), text(run.realCache), text(run.operatorName), text(run.goodsType),
            text(run.customer), text(run.notes)},
        QString(), QStringLiteral("重量信息已存在"));
}

RecordsStore::Result RecordsStore::deleteWeighingRun(int code)
{
    return deleteRecord(
        QStringLiteral("DELETE FROM WeighingRun WHERE ECode = ?"), code, QStringLiteral("数据删除成功"));
}

// Returns -1 for an unknown table or a failed read, so that 0 means an empty table.
int RecordsStore::rowCount(const QString &tableName)
{
    QSqlError *error = m_connection.lastError();
    // Only the schema's own names reach the statement, and then as a quoted identifier.
    if (!DatabaseSchema::tableNames().contains(tableName)) {
        *error = QSqlError(QStringLiteral("not a table of the schema"), QString(), QSqlError::StatementError);
        qDebug().noquote() << AppLog::stamp() << "GetRowounts error:" << error->text();
        return -1;
    }
    // Inner quotes are doubled: a"b becomes "a""b". The name has to be part of the statement text,
    // because placeholders stand for values and not for tables.
    const QString identifier = QLatin1Char('"')
        % QString(tableName).replace(QLatin1Char('"'), QStringLiteral("\"\"")) % QLatin1Char('"');
    QSqlQuery query(m_connection.database());
    query.setForwardOnly(true);
    // next() is reached only when the statement ran.
    if (!m_connection.run(query, QStringLiteral("SELECT COUNT(*) FROM ") % identifier, {}) || !query.next()) {
        qDebug().noquote() << AppLog::stamp() << "GetRowounts error:" << query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

// The statement must select the weighingRunColumns() in their order, since cells are read by index
// and not by name. rows is emptied first, so a failed statement leaves no rows of an earlier call
// behind.
RecordsStore::Result RecordsStore::weighingRuns(
    const QString &statement, const QVariantList &values, QVector<QStringList> &rows)
{
    rows.clear();
    QSqlQuery query(m_connection.database());
    query.setForwardOnly(true);
    if (!m_connection.run(query, statement, values))
        return Result::Failed;
    const int columns = weighingRunColumns().size();
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << query.value(c).toString();
        rows << row;
    }
    return Result::Done;
}

RecordsStore::Result RecordsStore::latestWeighingRuns(int count, QVector<QStringList> &rows)
{
    // SQLite takes a negative LIMIT as no limit at all, so a negative count is raised to 0 and
    // gives no rows instead of the whole table.
    const Result result =
        weighingRuns(QStringLiteral("SELECT ") % weighingRunColumns().join(QStringLiteral(", "))
                % QStringLiteral(" FROM WeighingRun ORDER BY ECode DESC LIMIT ?"),
            {qMax(count, 0)}, rows);
    if (result == Result::Failed)
        m_connection.notify(Notice::Error, m_connection.error().databaseText());
    return result;
}

// Both ends of the range are included. Times are compared with the Time column as given, so the
// bounds need its layout. Operator is a LIKE pattern: "%" matches any name, text without wildcards
// only that name, ASCII case ignored. A failed statement raises no notice here, unlike in
// latestWeighingRuns(), so the caller has to look at the result.
RecordsStore::Result RecordsStore::weighingRunsBetween(
    const SelectInfor &filter, int count, QVector<QStringList> &rows)
{
    return weighingRuns(QStringLiteral("SELECT ") % weighingRunColumns().join(QStringLiteral(", "))
            % QStringLiteral(" FROM WeighingRun WHERE Time BETWEEN ? AND ? AND Operator LIKE ? "
                             "ORDER BY Time DESC LIMIT ?"),
        {QString::fromUtf8(filter.startTime), QString::fromUtf8(filter.stopTime),
            QString::fromUtf8(filter.Operator), qMax(count, 0)},
        rows);
}

} // namespace db
