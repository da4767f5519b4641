#ifndef BRIDGE_H
#define BRIDGE_H

#include "StationCore.h"

#include <QString>

namespace vidstation {

// The station core as the window calls it: the reader started with the loaded settings, and the
// core's state relayed under the names the window listens to. The window asks it, never the links
// or the sender.
class Bridge : public station::StationCore
{
    Q_OBJECT

public:
    explicit Bridge(QObject *parent = nullptr);
    explicit Bridge(
        SqliteAssistant *database, const LinkTimings &timings = LinkTimings(), QObject *parent = nullptr);

    // Settings saved while running. The reader closes its port and opens this one, on its own thread
    // (the outcome comes as SendReadEPCControlStyatusToWindow); the server link drops its connection
    // and connects and registers there, the outbox going on on the new connection.
    void reopenReader(const QString &comName, long baudRate);
    void reconnectServer(const QString &host, long port);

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
};

} // namespace vidstation

#endif // BRIDGE_H
