/*
 * Points a borrowed connection at a loopback server, sends signed bindings through it and logs the
 * replies that report success.
 */
#include "ToolRole.h"

#include "Connection.h"
#include "StationFrame.h"

#include <QDebug>

namespace serverlink {

QString ToolRole::serverHost()
{
    return QStringLiteral("127.0.0.1");
}

ToolRole::ToolRole(Connection *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    m_connection->setServer(serverHost(), ServerPort);
}

bool ToolRole::send(const PacketBinding &packet)
{
    // The key check short-circuits: without a key no frame is built or queued.
    return m_connection->hasKey(packet.key)
        && m_connection->send(StationFrame::Send_Binding(packet), Connection::Frame::Binding);
}

void ToolRole::evaluate(const QByteArray &reply)
{
    // Size is tested first, so a reply under three bytes never reaches getOpCode; other opcodes
    // are dropped silently.
    if (reply.size() >= 3 && StationFrame::getOpCode(reply) == char(StationFrame::OpBindingReply))
        qDebug() << "绑定成功";
}

} // namespace serverlink
