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
// never waits for the disk. The worker opens its own connection to the file in its thread. Each
// request takes a context and a function, and is answered to that asker alone, as a KJob answers
// through itself: `done` runs in this object's thread, from its event loop, in the order of all
// requests, and not at all once `context` is gone (a null context: nobody waits for the answer, the
// request is still carried out). Status codes as SqliteAssistant's (0 done, -1 a statement failed,
// -2 a required argument was empty, SqliteAssistant::BindingOutboxFull); `cause` is the operator's
// words for a failure (DatabaseCheck::causeOf, or the assistant's own text), empty on success.
// Requests are made from the thread that owns the worker; contexts live in that thread. Answers not
// yet delivered when the worker is destroyed are dropped (stop() first and let the loop run to have
// them). After stop() each request is answered as a failure (-1, "数据库未打开").
class DatabaseWorker : public QObject
{
    Q_OBJECT

public:
    // A bind behind another program's write lock waits this long before it fails.
    static constexpr int DefaultBusyTimeoutMs = 10000;
    // Rows a single nextPending request returns at most.
    static constexpr int PendingBatchMax = 1000;

    // The answers: a write's outcome; a write that tells how many rows it changed (or removed).
    using Done = std::function<void(long status, const QString &cause)>;
    using Counted = std::function<void(long status, int count, const QString &cause)>;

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
    // complete), closes the connection and ends the thread; returns when that is done.
    void stop();
    bool isRunning() const;
    // Requests made so far: a caller that made none while one of its own was answered knows that
    // everything asked before was answered too.
    quint64 requestsMade() const { return m_requests; }

    // The bind: plate and card into CarIDConfigInfo, the outbox and the history, one transaction;
    // `seq` is the new row's, 0 on a failure. The sender is woken (outboxAppended) whether or not the
    // asker is still there.
    void bind(const QString &plate, const QString &card, QObject *context,
        std::function<void(long status, qint64 seq, const QString &cause)> done);
    // The settings, all or none (Insert_SystemConfigInfos).
    void saveSettings(const QVector<QPair<QString, QString>> &pairs, QObject *context, Done done);
    // The values stored under `keys`.
    void readSettings(
        const QStringList &keys, QObject *context, std::function<void(const db::SettingsRead &)> done);
    // The rows bound now to `plate` and to `card`: what a bind would replace.
    void lookupBinding(const QString &plate, const QString &card, QObject *context,
        std::function<void(const db::BindingLookup &)> done);

    // Up to `count` pending rows after Seq `afterSeq` (0: from the start), in Seq order.
    void nextPending(qint64 afterSeq, int count, QObject *context,
        std::function<void(long status, const QVector<BindingOutboxRow> &rows)> done);
    // Rows the server took: removed and their history marked sent, the whole group in one
    // transaction; `count` the rows of the group.
    void markTaken(const QList<qint64> &seqs, QObject *context, Counted done);
    // A failed attempt (Attempts + 1, LastError); `count` 1.
    void markAttempt(qint64 seq, const QString &error, QObject *context, Counted done);
    // Refused by the server; `count` 1.
    void markRefused(qint64 seq, const QString &error, QObject *context, Counted done);
    // Back to pending, as `stationdb outbox requeue SEQ` does; `count` 0 when the row is no longer
    // in the outbox. A row put back wakes the sender.
    void requeue(qint64 seq, QObject *context, Counted done);
    // The outbox's counts read now (a technician's stationdb may have changed them).
    void outboxStats(
        QObject *context, std::function<void(long status, const BindingOutboxStats &stats)> done);

    // The `count` bindings made last, newest first.
    void latestHistory(int count, QObject *context,
        std::function<void(long status, const QVector<BindingHistoryRow> &rows, const QString &cause)> done);
    // The history past its keeping time removed, as Delete_BindingHistoryExpired does (the rows still
    // in the outbox stay); `count` the rows it took away.
    void pruneHistory(QObject *context, Counted done);
    // The start: the file checked (a file another program holds locked is tried again for
    // `lockWaitMs`), and when it can be used the history past its keeping time pruned and the
    // settings under `keys` read. Answered even when the connection did not open.
    void checkAtStart(int lockWaitMs, const QStringList &keys, QObject *context,
        std::function<void(const db::StartReport &)> done);
    // Checkpoints and closes the connection, then opens it again, with a new write-ahead log beside
    // the file when the old one was removed. The window's connection to the file must be closed
    // before, or SQLite goes on with the old log's index.
    void reopen(QObject *context, Done done);

signals:
    // The connection in the worker's thread: 0 open, -1 not (cause says why).
    void SendOpened(long status, const QString &cause);
    // The write-ahead log beside the file was removed or replaced after the connection opened it:
    // its commits were checkpointed into the file (each later one is too, before it is answered)
    // until reopen() gives the connection a new log. Once per opened connection.
    void SendLogFileLost();
    // A binding joined the outbox or went back into it (a bind, a resend): the sender wakes itself on
    // it. Just before the asker's answer.
    void outboxAppended();

private:
    // From the worker's thread: runs `result` in this object's thread.
    void deliver(const std::function<void()> &result);
    // Runs `job` in the worker's thread (only on an open connection unless `needsOpen` is false);
    // the answer it returns, or `closed` when it cannot run, is called in this thread unless
    // `context` is gone by then.
    void call(QObject *context, const std::function<std::function<void()>()> &job,
        const std::function<void()> &closed, bool needsOpen = true);
    // A write on the open connection, made durable, answered with the count `write` gives.
    void counted(QObject *context, Counted done, const std::function<long(int *count)> &write,
        bool wakesSender = false);
    db::SettingsRead settingsOf(const QStringList &keys);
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
    std::atomic<quint64> m_requests {0};
    bool m_started = false;
    bool m_stopped = false;
};

#endif // DATABASEWORKER_H
