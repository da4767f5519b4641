#ifndef OUTBOXSENDER_H
#define OUTBOXSENDER_H

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"
#include "LinkTimings.h"
#include "TCPSocketHelper.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class DatabaseWorker;
class QTimer;

// Sends the bindings of the outbox (BindingOutbox) to the server, oldest first, one at a time, on
// the thread's event loop; nothing here waits. The protocol has no message ids and answers bindings
// in order on one connection, so with one binding in flight a reply always belongs to the row sent.
// A row leaves the outbox only once the server took it: at least once, in order. Every read and write
// goes through the database worker, so the window never waits for the disk. The rows the server took
// are removed in groups (up to GroupRows, or GroupAgeMs after the first), one commit each; nothing is
// sent while a group is being written, so a crash sends at most one group again.
class OutboxSender : public QObject
{
    Q_OBJECT

public:
    // A head row that failed this often while heartbeats are answered is shown in red.
    static constexpr int TroubledAttempts = 3;
    // A group of taken rows is written at this many rows, or this long after its first row.
    static constexpr int GroupRows = 100;
    static constexpr int GroupAgeMs = 100;

    OutboxSender(TCPSocketHelper *link, DatabaseWorker *database, const LinkTimings &timings = LinkTimings(),
        QObject *parent = nullptr);
    ~OutboxSender() override;

    void setReplyTimeout(int ms);

    // A binding joined the outbox.
    void wake();

    // The outbox as last read (refreshed within a fraction of a second of every change).
    BindingOutboxStats stats() const { return m_Stats; }
    // The head row failed TroubledAttempts times or more while heartbeats were answered.
    bool headTroubled() const { return m_HeadTroubled; }
    // Reads the outbox again; statsChanged() follows.
    void refreshStats();
    qint64 inFlight() const { return m_Row.seq; }
    // Why the last outcome could not be written to the database, in the operator's words; empty
    // while nothing waits to be written.
    QString writeFault() const { return m_WriteFault; }
    // The wait before the next write of an outcome the database did not take: the first figure of the
    // timings, doubled after each failed write up to their most.
    int writeRetryDelay() const { return m_WriteRetryMs; }
    // Writes of the outcome that waits that the database did not take, the first one included.
    int failedWrites() const { return m_FailedWrites; }
    // Rows the server took that are not yet removed from the outbox (the group being gathered or written).
    int unrecorded() const { return m_Taken.size() + m_Recording.size(); }

signals:
    void statsChanged();
    // The server refused a binding (success 0); the row is kept as refused.
    void SendRefusedToWindow(const QString &plate, const QString &epc);
    // An outcome could not be written (cause in the operator's words), or was written at last (empty).
    void writeFaultChanged(const QString &cause);

private:
    void onPhaseChanged(TCPSocketHelper::Phase phase);
    void onRegistrationWritten();
    void onHeartbeatAnswered();
    void onReply(bool accepted);
    void onReplyFault(const QString &reason);
    void onReplyTimeout();
    void sendNext();
    void sendRow(const BindingOutboxRow &row);
    void onPendingRows(quint64 id, long status, const QVector<BindingOutboxRow> &rows);
    void onOutboxChanged(quint64 id, long status, int changed, const QString &cause);
    void onStats(quint64 id, long status, const BindingOutboxStats &stats);
    // The head row, read with the counts: is it troubled?
    void onHead(long status, const QVector<BindingOutboxRow> &rows);
    void failed(const QString &reason);
    // The group gathered so far goes to the database.
    void flushGroup();
    // Writes what waits (the group, then a refusal), one request at a time.
    void writeOutcomes();
    void onWritten(long status, const QString &cause);
    bool writing() const { return !m_Recording.isEmpty() || m_Refused.seq != 0; }
    void onWriteRetry();
    void setWriteFault(const QString &cause);
    void statsDirty();

    TCPSocketHelper *m_Link;
    DatabaseWorker *m_Database;
    LinkTimings m_Timings;
    // Registration written on the current connection, and a heartbeat of it answered: whatever the
    // server still owed an earlier connection has arrived by then, so bindings may follow.
    bool m_Registered = false;
    bool m_Ready = false;
    BindingOutboxRow m_Row; // the row in flight; seq 0 when none
    // Rows read ahead, to be sent in this order; their Seqs follow the last taken one.
    QList<BindingOutboxRow> m_Queue;
    quint64 m_FetchId = 0;
    // The group the server took, gathered; and the group being written (kept while the database does
    // not take it, never sent again). Nothing is sent while a group or a refusal is being written.
    QList<qint64> m_Taken;
    QList<qint64> m_Recording;
    qint64 m_LastTaken = 0;
    // A refusal the database has not taken yet; seq 0 when none.
    BindingOutboxRow m_Refused;
    quint64 m_WriteId = 0;
    // Answers of the worker this sender waits for, by request.
    QHash<quint64, std::function<void(long, const QString &)>> m_Marks;
    quint64 m_StatsId = 0;
    quint64 m_HeadId = 0;
    BindingOutboxStats m_NextStats;
    bool m_NextStatsRead = false;
    QTimer *m_GroupTimer = nullptr;
    int m_WriteRetryMs = 0;
    int m_FailedWrites = 0;
    QString m_WriteFault;
    QTimer *m_ReplyTimer;
    QTimer *m_IdleTimer;
    QTimer *m_StatsTimer;
    QTimer *m_WriteRetryTimer;
    BindingOutboxStats m_Stats;
    bool m_HeadTroubled = false;
    bool m_StatsAgain = false;
    bool m_ReadErrorLogged = false;
};

#endif // OUTBOXSENDER_H
