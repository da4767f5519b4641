#ifndef SQLITEASSISTANT_H
#define SQLITEASSISTANT_H

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QPair>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"
#include "SelectInfor.h"

class QSqlQuery;
class QTableWidget;

// The station's access to its local SQLite database: settings store, plate-to-card table and the
// record tables. Status results: 0 executed, -1 a statement failed, -2 a required argument was empty.
class SqliteAssistant : public QObject
{
    Q_OBJECT

public:
    enum class Notice { Info, Error };
    // Receives the texts meant for the operator; without one they go to the debug output.
    using Notifier = std::function<void(Notice, const QString &)>;

    explicit SqliteAssistant(QObject *parent = nullptr);
    ~SqliteAssistant() override;

    void setNotifier(Notifier notifier);
    // These three take effect at the next connectSql().
    void setDatabaseName(const QString &fileName);
    void setConnectionName(const QString &name);
    void setReadOnly(bool readOnly);
    QString databaseName() const;

    QSqlDatabase connection() const;
    // Error of the last statement run by an operation; empty when it executed.
    QSqlError lastError() const;

    long connectSql();

    long Insert_SystemConfigInfo(QString data, QString data2);
    // Saves every pair in one transaction: all of them or none. 0 saved; -1 a statement failed and
    // nothing changed (lastError() says why); -2 an empty key, nothing executed.
    long Insert_SystemConfigInfos(const QVector<QPair<QString, QString>> &pairs);
    QString Select_SystemConfigInfo(QString data);
    // The keys of the settings store, sorted.
    QStringList Select_SystemConfigKeys();
    long Insert_CarIDConfigInfo(QString data, QString data2);
    // The card bound to plate `data`, empty when none; the plates bound to card `data`, sorted.
    // lastError() tells a failed read from an empty answer.
    QString Select_CarIDConfigInfoEpc(QString data);
    QStringList Select_CarIDConfigInfoPlates(QString data);

    long Insert_GoodTypeInfo(QString data);
    QStringList Select_GoodTypeInfo();
    long Delete_GoodTypeInfo(QString data);

    long Insert_CustomerInfo(QString data);
    QStringList Select_CustomerInfo();
    long Delete_CustomerInfo(QString data);

    long Insert_EquipmentInfo(QString data, QString data2);
    QStringList Select_EqptInfo();
    long Delete_EquipmentInfo(QString data);

    QString Select_AdminInfo(QString data);
    QString Select_AdminInfoName();
    long Updata_AdminInfo(QString data);

    long Insert_UserInfo(QString data, QString data2, QString data3);
    QStringList Select_UserInfo();
    QStringList Select_UserInfo2();
    QString Select_UserInfo3(QString data);
    long Delete_UserInfo(QString data);

    long Insert_WeighingRun(QString data, QString data2, QString data3, QString data4, QString data5,
                            QString data6, QString data7, QString data8, QString data9, QString data10);
    long Delete_WeighingRun(int data);

    int GetRowounts(QString tableName);

    long select_ui_WeighingRun(QTableWidget *weight, int sumCount);
    long SelectInfo_sqliteView(QTableWidget *weight, SelectInfor &infor, int sumCount);

    // The outbox of bindings the server has not taken yet (BindingOutbox), sent in Seq order.
    // Result of the enqueue when BindingOutboxLimit bindings are pending already: nothing is saved.
    static constexpr long BindingOutboxFull = -3;
    static constexpr int BindingOutboxLimit = 100000;
    // The bind action: plate `data` and card `data2` into CarIDConfigInfo (as Insert_CarIDConfigInfo)
    // and onto the end of the outbox, in one transaction committed with a full sync. 0 saved (the new
    // Seq in *seq); -1 failed, nothing saved; -2 empty plate or card; BindingOutboxFull.
    long Insert_CarIDConfigInfoAndBindingOutbox(QString data, QString data2, qint64 *seq = nullptr);
    // The pending row with the lowest Seq; row.seq is 0 when none is pending.
    long Select_BindingOutboxFirst(BindingOutboxRow &row);
    // Every row in Seq order, handed over one at a time.
    long Select_BindingOutboxRows(const std::function<void(const BindingOutboxRow &)> &visit);
    long Select_BindingOutboxStats(BindingOutboxStats &stats);
    // Removes the rows the server has taken, in one transaction; -2 for an empty list.
    long Delete_BindingOutbox(const QList<qint64> &seqs);
    // A failed attempt: Attempts + 1, LastTry now, LastError `error`.
    long Update_BindingOutboxAttempt(qint64 seq, QString error);
    // The server refused the binding: State refused, LastTry now, LastError `error`.
    long Update_BindingOutboxRefused(qint64 seq, QString error);
    // Back to pending; *changed receives the number of rows it applied to.
    long Update_BindingOutboxRequeue(qint64 seq, int *changed = nullptr);
    long Update_BindingOutboxRequeueRefused(int *changed = nullptr);
    long Delete_BindingOutboxAll(int *changed = nullptr);

    // Checks a typed password against a text read from a Password column or LoginPassword.
    static bool checkPassword(const QString &candidate, const QString &stored);
    // Duplicate key: SQLite's unique or primary-key constraint.
    static bool isDuplicate(const QSqlError &error);

private:
    void notify(Notice notice, const QString &text) const;
    static QString openUri(const QString &fileName, bool readOnly);
    bool run(QSqlQuery &query, const QString &statement, const QVariantList &values);
    long insertOrUpdate(const QString &insert, const QString &update, const QString &key, const QString &value);
    long insertRecord(const QString &statement, const QVariantList &values, const QString &savedText,
                      const QString &duplicateText);
    long deleteRecord(const QString &statement, const QVariant &value, const QString &deletedText);
    QStringList firstColumn(const QString &statement, const QVariantList &values = {});
    QString joinedFirstColumn(const QString &statement, const QVariantList &values = {});
    enum class Colours { RedWhenTimed, RedWhenTimedElseGreen };
    void fillTable(QTableWidget *weight, QSqlQuery &query, Colours colours);
    // Called by connectSql: full sync on the connection, and the outbox table on a prepared file that
    // lacks it (never on a read-only connection).
    void prepareBindingOutbox();
    bool requireFullSync();
    bool beginWrite();
    long commitWrite();
    long abandonWrite();
    long updateOutbox(const QString &statement, const QVariantList &values, int *changed);

    QSqlDatabase database;
    QString m_fileName;
    QString m_connectionName;
    bool m_readOnly = false;
    Notifier m_notifier;
    QSqlError m_lastError;
};

#endif // SQLITEASSISTANT_H
