#ifndef OUTBOXSENDER_H
#define OUTBOXSENDER_H

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"

#include <QObject>
#include <QString>

class QTimer;
class SqliteAssistant;
class TCPSocketHelper;

// Sends the bindings of the outbox (BindingOutbox) to the server, oldest first, one at a time, on
// the thread's event loop; nothing here waits. The protocol has no message ids and answers bindings
// in order on one connection, so with one binding in flight a reply always belongs to the row sent.
// A row leaves the outbox only once the server took it: at least once, in order.
class OutboxSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReplyTimeoutMs = 10000;
    // While nothing waits, the outbox is looked at again now and then (a technician may requeue).
    static constexpr int IdleCheckMs = 5000;
    // A head row that failed this often while heartbeats are answered is shown in red.
    static constexpr int TroubledAttempts = 3;

    OutboxSender(TCPSocketHelper *link, SqliteAssistant *database, QObject *parent = nullptr);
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

signals:
    void statsChanged();
    // The server refused a binding (success 0); the row is kept as refused.
    void SendRefusedToWindow(const QString &plate, const QString &epc);

private:
    void onPhaseChanged();
    void onRegistrationWritten();
    void onReply(bool accepted);
    void onReplyTimeout();
    void sendNext();
    void failed(const QString &reason);
    void statsDirty();

    TCPSocketHelper *m_Link;
    SqliteAssistant *m_Database;
    // Registration written on the current connection: bindings may follow it.
    bool m_Ready = false;
    BindingOutboxRow m_Row; // the row in flight; seq 0 when none
    QTimer *m_ReplyTimer;
    QTimer *m_IdleTimer;
    QTimer *m_StatsTimer;
    BindingOutboxStats m_Stats;
    bool m_HeadTroubled = false;
    bool m_ReadErrorLogged = false;
};

#endif // OUTBOXSENDER_H
