#ifndef LINK_TOOLROLE_H
#define LINK_TOOLROLE_H

#include "PacketBinding.h"
#include "ReplyReader.h"

#include <QObject>
#include <QString>

namespace serverlink {

class Connection;

// The binding tool's side of the link: a built-in server, and bindings whose replies are only
// logged, never paired with their frames.
class ToolRole : public QObject, public ReplyReader
{
    Q_OBJECT

public:
    static QString serverHost();
    static constexpr quint16 ServerPort = 40008;

    // Points the connection at the built-in server.
    explicit ToolRole(Connection *connection, QObject *parent = nullptr);

    // Queues a binding frame; false when there is no connection or no signing key.
    bool send(const PacketBinding &packet);
    static void evaluate(const QByteArray &reply);

    void connectionReset() override { }
    void readTaken() override { }
    QString vet(const QList<QByteArray> &) override { return QString(); }
    void read(const QByteArray &reply) override { evaluate(reply); }

private:
    Connection *m_connection;
};

} // namespace serverlink

#endif // LINK_TOOLROLE_H
