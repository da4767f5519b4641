#ifndef OUTBOXSENDER_H
#define OUTBOXSENDER_H

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"
#include "LinkTimings.h"
#include "TCPSocketHelper.h"

#include <QObject>
#include <QString>

class QTimer;
class SqliteAssistant;

// Sends the bindings of the outbox (BindingOutbox) to the server, oldest first, one at a time, on
// the thread's event loop; nothing here waits. The protocol has no message ids and answers bindings
// in order on one connection, so with one binding in flight a reply always belongs to the row sent.
// A row leaves the outbox only once the server took it: at least once, in order.
class OutboxSender : public QObject
{
    Q_OBJECT

public:
    // A head row that failed this often while heartbeats are answered is shown in red.
    static constexpr int TroubledAttempts = 3;

    OutboxSender(TCPSocketHelper *link, SqliteAssistant *database, const LinkTimings &timings = LinkTimings(),
                 QObject *parent = nullptr);
    ~OutboxSender() override;

    void setReplyTimeout(int ms);

    // A binding joined the outbox.
    void wake();

    // The outbox as last read (refreshed within a fraction of a second of every change).
    BindingOutboxStats stats() const { return m_Stats; }
    // The head row failed TroubledAttempts times or more while heartbeats were answered.
    bool headTroubled() const { return m_HeadTroubled; }
    // Reads the outbox now.
    BindingOutboxStats refreshStats();
    qint64 inFlight() const { return m_Row.seq; }
    // Why the last outcome could not be written to the database, in the operator's words; empty
    // while nothing waits to be written.
    QString writeFault() const { return m_WriteFault; }
    // The wait before the next write of an outcome the database did not take: the first figure of the
    // timings, doubled after each failed write up to their most.
    int writeRetryDelay() const { return m_WriteRetryMs; }
    // Writes of the outcome that waits that the database did not take, the first one included.
    int failedWrites() const { return m_FailedWrites; }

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
    void failed(const QString &reason);
    // Writes the outcome that waits; false when the database did not take it.
    bool recordOutcome();
    void onWriteRetry();
    void setWriteFault(const QString &cause);
    void statsDirty();

    TCPSocketHelper *m_Link;
    SqliteAssistant *m_Database;
    LinkTimings m_Timings;
    // Registration written on the current connection, and a heartbeat of it answered: whatever the
    // server still owed an earlier connection has arrived by then, so bindings may follow.
    bool m_Registered = false;
    bool m_Ready = false;
    BindingOutboxRow m_Row; // the row in flight; seq 0 when none
    // The server's answer for a row whose removal or mark the database has not taken yet; seq 0 when
    // none. Until it is written nothing else is sent, and never that row again.
    BindingOutboxRow m_Unrecorded;
    bool m_UnrecordedAccepted = false;
    int m_WriteRetryMs = 0;
    int m_FailedWrites = 0;
    QString m_WriteFault;
    QTimer *m_ReplyTimer;
    QTimer *m_IdleTimer;
    QTimer *m_StatsTimer;
    QTimer *m_WriteRetryTimer;
    BindingOutboxStats m_Stats;
    bool m_HeadTroubled = false;
    bool m_ReadErrorLogged = false;
};

#endif // OUTBOXSENDER_H
