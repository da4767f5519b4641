#ifndef BRIDGE_H
#define BRIDGE_H

#include "PacketBinding.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ReadEPCControl;
class ReaderThread;
class TCPSocketHelper;

// The station's switchboard: owns the reader link (on a worker thread of its own) and the
// server link, turns reader chunks into card numbers and relays what the window must know.
class Bridge : public QObject
{
    Q_OBJECT

public:
    explicit Bridge(QObject *parent = nullptr);
    ~Bridge() override;

    // The server link, for what watches its state or sends through it.
    TCPSocketHelper *serverLink() const { return m_TCPSocketHelper; }

signals:
    void SendToReadEPCControl_Connect();
    void SendToWindow(QString data);
    void SendReadEPCControlStyatusToWindow(bool sattus);
    void SendBindingStatusToWindow(bool sattus);
    void SendToTCPSocketHelper_Connect(QString Host, long Prot);
    // A binding frame could not be written; the binding did not reach the server.
    void SendBindingNotWrittenToWindow();

public slots:
    void SendToTCPSocketHelper(PacketBinding form);

private:
    void onReaderChunk(const QByteArray &chunk);

    ReadEPCControl *m_ReadEPCControl;
    TCPSocketHelper *m_TCPSocketHelper;
    ReaderThread *m_ReadEPCControl_thread;
};

#endif // BRIDGE_H
