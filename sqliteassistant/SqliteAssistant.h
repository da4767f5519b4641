#ifndef SQLITEASSISTANT_H
#define SQLITEASSISTANT_H

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"
#include "BindingStore.h"
#include "DatabaseConnection.h"
#include "HistoryStore.h"
#include "OutboxStore.h"
#include "RecordsStore.h"
#include "SelectInfor.h"
#include "SettingsStore.h"

// The station's access to its local SQLite database under the operations' own names: the connection
// and the stores of each concern (settings, plate-to-card table, record tables, outbox, history).
// Status results: 0 executed, -1 a statement failed, -2 a required argument was empty.
class SqliteAssistant : public QObject
{
    Q_OBJECT

public:
    using Notice = db::Notice;
    // Receives the texts meant for the operator; without one they go to the debug output.
    using Notifier = db::Notifier;

    explicit SqliteAssistant(QObject *parent = nullptr);
    ~SqliteAssistant() override;

    void setNotifier(Notifier notifier);
    // These four take effect at the next connectSql().
    void setDatabaseName(const QString &fileName);
    void setConnectionName(const QString &name);
    void setReadOnly(bool readOnly);
    // How long a statement waits for another connection's write lock (500 ms unless set).
    void setBusyTimeout(int ms);
    QString databaseName() const;
    bool isReadOnly() const { return m_connection.isReadOnly(); }
    int busyTimeout() const { return m_connection.busyTimeout(); }

    QSqlDatabase connection() const;
    // Error of the last statement run by an operation; empty when it executed.
    QSqlError lastError() const;

    long connectSql();
    // Closes the connection; connectSql() opens it again.
    void closeConnection();
    // Copies what the write-ahead log holds into the file and empties the log, so that KV_DATA alone
    // is complete: 0 done; -1 failed or another connection's read kept part of the log (lastError()).
    // A writable connection on the GUI thread runs it when the application quits.
    long checkpoint();
    // Puts the file into SQLite's write-ahead log mode (it stays in the file): a commit then costs one
    // sync instead of four, with the same full sync at each commit, and readers (stationdb, a backup)
    // no longer hold up a write nor wait for one. 0 the file is in WAL mode; -1 it stays as it was
    // (read-only, unprepared or newer file, or another program in a transaction: the next start tries again).
    // The station calls it at start, the database worker when it opens.
    long useWriteAheadLog();
    // The write-ahead log's bounds that useWriteAheadLog() sets: bytes it is cut back to after a
    // checkpoint, and pages after which a commit checkpoints.
    static constexpr int JournalSizeLimit = db::Connection::JournalSizeLimit;
    static constexpr int AutoCheckpointPages = db::Connection::AutoCheckpointPages;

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

    // The weighing runs for a table widget: WeighingRunTable, on the GUI side, over records().

    // Result of the bind when BindingOutboxLimit bindings are pending already: nothing is saved.
    static constexpr long BindingOutboxFull = -3;
    static constexpr int BindingOutboxLimit = OutboxStore::Limit;
    // The bind action: plate `data` and card `data2` into CarIDConfigInfo (as Insert_CarIDConfigInfo),
    // onto the end of the outbox and into the history, in one transaction committed with a full sync.
    // 0 saved (the new Seq in *seq); -1 failed, nothing saved; -2 empty plate or card; BindingOutboxFull.
    long Insert_CarIDConfigInfoAndBindingOutbox(QString data, QString data2, qint64 *seq = nullptr);

    // The outbox's and the history's operations (OutboxStore, HistoryStore say what each does), with
    // the status codes above: -2 where the store refuses an argument.
    long Select_BindingOutboxFirst(BindingOutboxRow &row);
    long Select_BindingOutboxAfter(qint64 afterSeq, int count, QVector<BindingOutboxRow> &rows);
    long Select_BindingOutboxRows(const std::function<void(const BindingOutboxRow &)> &visit);
    long Select_BindingOutboxStats(BindingOutboxStats &stats);
    long Delete_BindingOutbox(const QList<qint64> &seqs);
    long Update_BindingOutboxAttempt(qint64 seq, const QString &error);
    long Update_BindingOutboxRefused(qint64 seq, const QString &error);
    long Update_BindingOutboxRequeue(qint64 seq, int *changed = nullptr);
    long Update_BindingOutboxRequeueRefused(int *changed = nullptr);
    long Delete_BindingOutboxAll(int *changed = nullptr);
    long Select_BindingHistoryLatest(int count, QVector<BindingHistoryRow> &rows);
    long Select_BindingHistoryRows(
        const BindingHistoryFilter &filter, const std::function<void(const BindingHistoryRow &)> &visit);
    long Delete_BindingHistoryOlderThan(int days, int *removed = nullptr);

    // The stores, on this connection.
    OutboxStore &outbox() { return m_outbox; }
    HistoryStore &history() { return m_history; }
    db::SettingsStore &settings() { return m_settings; }
    db::BindingStore &bindings() { return m_bindings; }
    db::RecordsStore &records() { return m_records; }
    // Removes the history older than the HistoryKeepDays setting (180 days without it). The station
    // calls it at start and at each day change.
    long Delete_BindingHistoryExpired(int *removed = nullptr);

    // The file's schema version is newer than this program's: the connection is read-only.
    bool isNewerSchema() const { return m_connection.isNewerSchema(); }
    // "数据库文件版本较新，只能查看，不能保存", shown once at connectSql on such a file.
    static QString newerSchemaText();

    // Checks a typed password against a text read from a Password column or LoginPassword.
    static bool checkPassword(const QString &candidate, const QString &stored);
    // Duplicate key: SQLite's unique or primary-key constraint.
    static bool isDuplicate(const QSqlError &error);

private:
    void attachStores();

    // Declared first: the stores go before the connection they use.
    db::Connection m_connection;
    bool m_quitHooked = false;
    HistoryStore m_history {m_connection.lastError()};
    OutboxStore m_outbox {m_history, m_connection.lastError()};
    db::SettingsStore m_settings {m_connection};
    db::BindingStore m_bindings {m_connection, m_outbox, m_history};
    db::RecordsStore m_records {m_connection};
};

#endif // SQLITEASSISTANT_H
