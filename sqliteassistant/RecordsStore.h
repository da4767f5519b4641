#ifndef RECORDSSTORE_H
#define RECORDSSTORE_H

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include "SelectInfor.h"

namespace db {

class Connection;

// The record tables of the prepared file: goods types, customers, equipment, the administrator,
// users and weighing runs. Each operation tells the operator its outcome in the tables' own words.
class RecordsStore
{
public:
    enum class Result {
        Done,
        Failed,        // the statement failed; the connection's lastError() says why
        EmptyArgument, // a required argument was empty; nothing executed, the operator told
    };

    // The ten columns of a weighing run as the views show them, in this order.
    static const QStringList &weighingRunColumns();
    static constexpr int TimeColumn = 5;

    explicit RecordsStore(Connection &connection)
        : m_connection(connection)
    { }

    Result insertGoodType(const QString &name);
    QStringList goodTypes();
    Result deleteGoodType(const QString &name);

    Result insertCustomer(const QString &name);
    QStringList customers();
    Result deleteCustomer(const QString &name);

    Result insertEquipment(const QString &code, const QString &registrationKey);
    QStringList equipmentCodes();
    Result deleteEquipment(const QString &code);

    // The stored password hashes of the administrators named `name`, appended into one text.
    QString adminPasswords(const QString &name);
    QString adminNames();
    // A new salted hash of `password` on every administrator row, all of them or none.
    Result setAdminPassword(const QString &password);

    Result insertUser(const QString &code, const QString &name, const QString &password);
    QStringList userNames();
    QStringList userCodes();
    QString userPasswords(const QString &name);
    Result deleteUser(const QString &code);

    struct WeighingRun
    {
        QString time, serialNo, weight, type, pound, realCache, operatorName, goodsType, customer, notes;
    };
    Result insertWeighingRun(const WeighingRun &run);
    Result deleteWeighingRun(int code);

    // Rows of one of the schema's tables; -1 for another name or a failed count.
    int rowCount(const QString &tableName);

    // The `count` newest weighing runs (by ECode), each the ten columns as text; a failure shows
    // SQLite's text to the operator.
    Result latestWeighingRuns(int count, QVector<QStringList> &rows);
    // Weighing runs in the filter's time range by operator (a LIKE pattern), newest Time first; a
    // failure says nothing.
    Result weighingRunsBetween(const SelectInfor &filter, int count, QVector<QStringList> &rows);

private:
    Result insertRecord(const QString &statement, const QVariantList &values, const QString &savedText,
        const QString &duplicateText);
    Result deleteRecord(const QString &statement, const QVariant &value, const QString &deletedText);
    Result emptyArgument(const QString &text);
    Result weighingRuns(const QString &statement, const QVariantList &values, QVector<QStringList> &rows);

    Connection &m_connection;
};

} // namespace db

#endif // RECORDSSTORE_H
