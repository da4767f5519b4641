#ifndef LINK_BINDINGCHANNEL_H
#define LINK_BINDINGCHANNEL_H

#include "PacketBinding.h"
#include "ReplyReader.h"

#include <QObject>

namespace serverlink {

class Connection;

// The station's bindings on one connection: writes their frames and pairs the server's binding
// replies with them. The wire has no message id: a reply belongs to the oldest binding frame that
// had left when it was read; a reply beyond those means the pairing can no longer be trusted.
class BindingChannel : public QObject, public ReplyReader
{
    Q_OBJECT

public:
    explicit BindingChannel(Connection *connection, QObject *parent = nullptr);

    // Queues a binding frame without waiting. False when there is no connection or no signing key;
    // otherwise bindingWritten() follows once its bytes have left, and the outcome later.
    bool send(const PacketBinding &packet);
    // Binding frames written on this connection whose reply has not come yet.
    int awaitingReply() const { return m_inFlight; }
    // Reports the outcome of one binding reply; anything else is ignored.
    void evaluate(const QByteArray &reply);

    void connectionReset() override;
    void readTaken() override;
    QString vet(const QList<QByteArray> &replies) override;
    void read(const QByteArray &reply) override;

signals:
    // The oldest binding frame not yet reported has left.
    void bindingWritten();
    // A binding reply came: the server took the binding (true) or refused it.
    void outcomeReceived(bool accepted);

private:
    Connection *m_connection;
    // Binding frames without their reply; of those, the ones whose bytes have left; and of those,
    // the ones that had left when the latest read was taken: only these can have been answered by
    // what that read brought.
    int m_inFlight = 0;
    int m_written = 0;
    int m_creditable = 0;
};

} // namespace serverlink

#endif // LINK_BINDINGCHANNEL_H
