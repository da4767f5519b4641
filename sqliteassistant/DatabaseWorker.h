#ifndef DATABASEWORKER_H
#define DATABASEWORKER_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

#include "BindingHistoryRow.h"
#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"
#include "DatabaseAnswers.h"

class SqliteAssistant;

// The station's writes (and the reads that go with them) on a thread of their own, so that the window
// never waits for the disk. The worker opens its own connection to the file in its thread. A request
// either returns an id at once and is answered by one queued signal carrying that id (the outbox
// sender's), or takes a context and a function and is answered to that asker alone (the pages'); both
// kinds in the order the requests were made. Status codes as SqliteAssistant's (0 done, -1 a statement failed, -2 a required
// argument was empty, SqliteAssistant::BindingOutboxFull); `cause` is the operator's words for a
// failure (DatabaseCheck::causeOf, or the assistant's own text), empty on success.
// Requests are made from the thread that owns the worker, and the signals are emitted there, from its
// event loop. Results not yet delivered when the worker is destroyed are dropped (stop() first and let
// the loop run to have them).
class DatabaseWorker : public QObject
{
    Q_OBJECT

public:
    using RequestId = quint64;
    // A bind behind another program's write lock waits this long before it fails.
    static constexpr int DefaultBusyTimeoutMs = 10000;
    // Rows a single nextPending request returns at most.
    static constexpr int PendingBatchMax = 1000;

    explicit DatabaseWorker(const QString &fileName, QObject *parent = nullptr);
    // stop().
    ~DatabaseWorker() override;

    // Before start().
    void setBusyTimeout(int ms);
    void setConnectionName(const QString &name);
    // Opens the file read-only: every write is answered with -1, as on the window's own connection.
    void setReadOnly(bool readOnly);

    // Starts the thread and opens the connection there (SendOpened). Requests made before it wait.
    void start();
    // Runs every request made so far to its end, checkpoints the file (KV_DATA alone is then
    // complete), closes the connection and ends the thread; returns when that is done. A request
    // made afterwards is answered with -1.
    void stop();
    bool isRunning() const;
    // Requests made so far, of both kinds: a caller that made none while one of its own was
    // answered knows that everything asked before was answered too.
    RequestId requestsMade() const { return m_nextId; }

    // The bind: plate and card into CarIDConfigInfo, the outbox and the history, one transaction.
    // SendBound; seq is the new row's.
    RequestId bind(const QString &plate, const QString &card);
    // The settings, all or none (Insert_SystemConfigInfos). SendSettingsSaved.
    RequestId saveSettings(const QVector<QPair<QString, QString>> &pairs);
    // Up to `count` pending rows after Seq `afterSeq` (0: from the start), in Seq order.
    // SendPendingRows.
    RequestId nextPending(qint64 afterSeq = 0, int count = 1);
    // Rows the server took: removed and their history marked sent, the whole group in one
    // transaction. SendOutboxChanged.
    RequestId markTaken(const QList<qint64> &seqs);
    // A failed attempt (Attempts + 1, LastError). SendOutboxChanged.
    RequestId markAttempt(qint64 seq, const QString &error);
    // Refused by the server. SendOutboxChanged.
    RequestId markRefused(qint64 seq, const QString &error);
    // Back to pending, as `stationdb outbox requeue SEQ` does. SendOutboxChanged, `changed` 0 when
    // there is no such row.
    RequestId requeue(qint64 seq);
    // Pending and refused counts and the latest error. SendOutboxStats.
    RequestId outboxStats();
    // The `count` bindings made last, newest first. SendHistoryRows.
    RequestId latestHistory(int count);
    // The history past its keeping time removed, as Delete_BindingHistoryExpired does (the rows still
    // in the outbox stay). SendHistoryPruned; `removed` the rows it took away.
    RequestId pruneHistory();
    // Checkpoints and closes the connection, then opens it again, with a new write-ahead log beside
    // the file when the old one was removed. The window's connection to the file must be closed
    // before, or SQLite goes on with the old log's index. SendReopened.
    RequestId reopen();

    // Requests answered to the one who asked: `done` runs in this object's thread, from its event
    // loop, in the order of all requests, and not at all once `context` is gone. `context` lives
    // in this object's thread. After stop() each is answered as a failure (-1).
    // The rows bound now to `plate` and to `card`: what a bind would replace.
    void lookupBinding(const QString &plate, const QString &card, QObject *context,
        std::function<void(const db::BindingLookup &)> done);
    // The values stored under `keys`.
    void readSettings(
        const QStringList &keys, QObject *context, std::function<void(const db::SettingsRead &)> done);
    // As saveSettings() above.
    void saveSettings(const QVector<QPair<QString, QString>> &pairs, QObject *context,
        std::function<void(long status, const QString &cause)> done);
    // The outbox's counts read now (a technician's stationdb may have changed them).
    void outboxStats(
        QObject *context, std::function<void(long status, const BindingOutboxStats &stats)> done);
    // As bind() above; `seq` is the new row's, 0 on a failure.
    void bind(const QString &plate, const QString &card, QObject *context,
        std::function<void(long status, qint64 seq, const QString &cause)> done);
    // As latestHistory() above.
    void latestHistory(int count, QObject *context,
        std::function<void(long status, const QVector<BindingHistoryRow> &rows, const QString &cause)> done);
    // As requeue() above: `changed` 0 when the row is no longer in the outbox.
    void requeue(qint64 seq, QObject *context,
        std::function<void(long status, int changed, const QString &cause)> done);
    // As pruneHistory() above.
    void pruneHistory(
        QObject *context, std::function<void(long status, int removed, const QString &cause)> done);
    // The start: the file checked (a file another program holds locked is tried again for
    // `lockWaitMs`), and when it can be used the history past its keeping time pruned and the
    // settings under `keys` read. Answered even when the connection did not open.
    void checkAtStart(int lockWaitMs, const QStringList &keys, QObject *context,
        std::function<void(const db::StartReport &)> done);

signals:
    // The connection in the worker's thread: 0 open, -1 not (cause says why).
    void SendOpened(long status, const QString &cause);
    void SendBound(quint64 id, long status, qint64 seq, const QString &cause);
    void SendSettingsSaved(quint64 id, long status, const QString &cause);
    void SendPendingRows(quint64 id, long status, const QVector<BindingOutboxRow> &rows);
    void SendOutboxChanged(quint64 id, long status, int changed, const QString &cause);
    void SendOutboxStats(quint64 id, long status, const BindingOutboxStats &stats);
    void SendHistoryRows(
        quint64 id, long status, const QVector<BindingHistoryRow> &rows, const QString &cause);
    void SendHistoryPruned(quint64 id, long status, int removed, const QString &cause);
    void SendReopened(quint64 id, long status, const QString &cause);
    // The write-ahead log beside the file was removed or replaced after the connection opened it:
    // its commits were checkpointed into the file (each later one is too, before it is answered)
    // until reopen() gives the connection a new log. Once per opened connection.
    void SendLogFileLost();
    // A binding joined the outbox or went back into it (a bind, a resend): the sender wakes itself on
    // it. After the answer of a signal form; with a callback, just before the asker's answer.
    void outboxAppended();

private:
    // Runs `job` in the worker's thread, or `closed` (queued, in this thread) once it has stopped.
    RequestId post(const std::function<void(RequestId)> &job, const std::function<void(RequestId)> &closed);
    // From the worker's thread: emits a result in this object's thread.
    void deliver(const std::function<void()> &result);
    // Runs `job` in the worker's thread (only on an open connection unless `needsOpen` is false);
    // the answer it returns, or `closed` when it cannot run, is called in this thread unless
    // `context` is gone by then.
    void call(QObject *context, const std::function<std::function<void()>()> &job,
        const std::function<void()> &closed, bool needsOpen = true);
    db::SettingsRead settingsOf(const QStringList &keys);
    // In the worker's thread, on an open connection: each write made durable or failed (-1).
    long bindNow(const QString &plate, const QString &card, qint64 *seq);
    long saveSettingsNow(const QVector<QPair<QString, QString>> &pairs);
    long requeueNow(qint64 seq, int *changed);
    long pruneNow(int *removed);
    // In the worker's thread: the assistant's status and the cause of a failure.
    QString causeOf(long status);
    void open();
    long openConnection();
    void close();
    // In the worker's thread, after a write committed: false when the commit cannot be made durable
    // (its log was removed under the connection and the checkpoint failed).
    bool commitDurable(long status);

    QString m_fileName;
    QString m_connectionName;
    int m_busyTimeoutMs = DefaultBusyTimeoutMs;
    bool m_readOnly = false;
    QThread m_thread;
    // Lives in m_thread; the jobs are queued calls on it, so they run one after another in order.
    std::unique_ptr<QObject> m_context;
    // Used only in m_thread.
    SqliteAssistant *m_db = nullptr;
    QString m_notice;
    // The write-ahead log the connection opened (FileIdentity), and whether its loss was told.
    QByteArray m_walSeen;
    bool m_walLostTold = false;
    std::atomic<RequestId> m_nextId {0};
    bool m_started = false;
    bool m_stopped = false;
};

#endif // DATABASEWORKER_H
