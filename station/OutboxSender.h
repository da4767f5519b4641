#ifndef OUTBOXSENDER_H
#define OUTBOXSENDER_H

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"
#include "LinkTimings.h"
#include "TCPSocketHelper.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class DatabaseWorker;
class QTimer;

namespace station {

class OutboxStatsReader;
class OutcomeWriter;

// Sends the bindings of the outbox (BindingOutbox) to the server, oldest first, one at a time, on
// the thread's event loop; nothing here waits. The protocol has no message ids and answers bindings
// in order on one connection, so with one binding in flight a reply always belongs to the row sent.
// A row leaves the outbox only once the server took it: at least once, in order. Every read and write
// goes through the database worker, so the window never waits for the disk. The server's answers are
// written by an OutcomeWriter, in groups; nothing is sent while it writes, so a crash sends at most
// one group again. The counts the window shows come from an OutboxStatsReader.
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

    // A binding joined the outbox (the worker's outboxAppended calls it too).
    void wake();

    // The outbox as last read (refreshed within a fraction of a second of every change).
    BindingOutboxStats stats() const;
    // The head row failed TroubledAttempts times or more while heartbeats were answered.
    bool headTroubled() const;
    // Reads the outbox again; statsChanged() follows.
    void refreshStats();
    qint64 inFlight() const { return m_row.seq; }
    // Why the last outcome could not be written to the database, in the operator's words; empty
    // while nothing waits to be written.
    QString writeFault() const;
    // The wait before the next write of an outcome the database did not take: the first figure of the
    // timings, doubled after each failed write up to their most.
    int writeRetryDelay() const;
    // Writes of the outcome that waits that the database did not take, the first one included.
    int failedWrites() const;
    // Rows the server took that are not yet removed from the outbox (the group being gathered or written).
    int unrecorded() const;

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
    void onPendingRows(long status, const QVector<BindingOutboxRow> &rows);
    void failed(const QString &reason);

    TCPSocketHelper *m_link;
    DatabaseWorker *m_database;
    OutcomeWriter *m_writer;
    OutboxStatsReader *m_statsReader;
    // Registration written on the current connection, and a heartbeat of it answered: whatever the
    // server still owed an earlier connection has arrived by then, so bindings may follow.
    bool m_registered = false;
    bool m_ready = false;
    BindingOutboxRow m_row; // the row in flight; seq 0 when none
    // Rows read ahead, to be sent in this order; their Seqs follow the last taken one.
    QList<BindingOutboxRow> m_queue;
    // Rows asked of the worker, not yet answered.
    bool m_fetching = false;
    qint64 m_lastTaken = 0;
    QTimer *m_replyTimer;
    QTimer *m_idleTimer;
    bool m_readErrorLogged = false;
};

} // namespace station

#endif // OUTBOXSENDER_H
