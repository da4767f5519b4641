#ifndef BRIDGE_H
#define BRIDGE_H

#include "BindingOutboxStats.h"
#include "LinkTimings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class DatabaseLogGuard;
class DatabaseWorker;
class OutboxSender;
class ReadEPCControl;
class ReaderThread;
class SqliteAssistant;
class TCPSocketHelper;

namespace vidstation {

// The station's switchboard: owns the reader link (on a worker thread of its own), the server link
// and the sender of the outbox, and relays the reader's card numbers and what else the window
// must know. The window asks it, never the links or the sender.
class Bridge : public QObject
{
    Q_OBJECT

public:
    // Without a database there is no outbox to send. With one, the bridge runs the station's database
    // worker on the same file (its writes off the GUI thread), for the sender and the window. The
    // timings go to the link and the sender.
    explicit Bridge(QObject *parent = nullptr);
    explicit Bridge(
        SqliteAssistant *database, const LinkTimings &timings = LinkTimings(), QObject *parent = nullptr);
    ~Bridge() override;

    // The server link, for what watches its state.
    TCPSocketHelper *serverLink() const { return m_TCPSocketHelper; }
    OutboxSender *outboxSender() const { return m_OutboxSender; }
    // The station's database worker; null without a database.
    DatabaseWorker *databaseWorker() const { return m_DatabaseWorker; }

    // Settings saved while running. The reader closes its port and opens this one, on its own thread
    // (the outcome comes as SendReadEPCControlStyatusToWindow); the server link drops its connection
    // and connects and registers there, the outbox going on on the new connection.
    void reopenReader(const QString &comName, long baudRate);
    void reconnectServer(const QString &host, long port);

    // The outbox as last read; outboxStatsNow() has the worker read it again and waits for it.
    BindingOutboxStats outboxStats() const;
    BindingOutboxStats outboxStatsNow();
    // The oldest pending binding has failed again and again while the server answers heartbeats.
    bool outboxTroubled() const;

signals:
    void SendToReadEPCControl_Connect();
    void SendToWindow(QString data);
    void SendReadEPCControlStyatusToWindow(bool sattus);
    void SendBindingStatusToWindow(bool sattus);
    void SendToTCPSocketHelper_Connect(QString Host, long Prot);
    // The outbox changed (see outboxStats()).
    void SendOutboxStatusToWindow();
    // The server refused this binding; it stays in the outbox as refused.
    void SendRefusedToWindow(const QString &plate, const QString &epc);
    // The outcome of a binding could not be written to the database (cause in the operator's
    // words), or was written at last (empty).
    void SendOutboxWriteFaultToWindow(const QString &cause);
    // The write-ahead log beside KV_DATA was removed or replaced, and the database opened again (ok) or not.
    void SendDatabaseLogRecoveredToWindow(bool ok);

private:
    void onCardRead(int card);

    ReadEPCControl *m_ReadEPCControl;
    TCPSocketHelper *m_TCPSocketHelper;
    ReaderThread *m_ReadEPCControl_thread;
    SqliteAssistant *m_Database = nullptr;
    DatabaseWorker *m_DatabaseWorker = nullptr;
    OutboxSender *m_OutboxSender = nullptr;
    DatabaseLogGuard *m_DatabaseLogGuard = nullptr;
};

} // namespace vidstation

#endif // BRIDGE_H
