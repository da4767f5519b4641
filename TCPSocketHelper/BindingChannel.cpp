/*
 * Keeps three nested counts of the binding frames on one connection, in flight >= written >=
 * creditable, and uses them to match replies that carry no id. send() raises the first, frameSent
 * the second, and readTaken() copies the second into the third. The connection then calls vet() on
 * the whole batch of replies before it hands them to read() singly.
 */
#include "BindingChannel.h"

#include "AppLog.h"
#include "Connection.h"
#include "StationFrame.h"

#include <QDebug>

namespace serverlink {

namespace {
bool isBindingReply(const QByteArray &reply)
{
    return reply.size() >= 3 && StationFrame::getOpCode(reply) == char(StationFrame::OpBindingReply);
}
} // namespace

BindingChannel::BindingChannel(Connection *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    connect(m_connection, &Connection::frameSent, this, [this](Connection::Frame kind) {
        if (kind != Connection::Frame::Binding)
            return;
        ++m_written;
        emit bindingWritten();
    });
}

bool BindingChannel::send(const PacketBinding &packet)
{
    if (!m_connection->hasKey(packet.key)
        || !m_connection->send(StationFrame::Send_Binding(packet), Connection::Frame::Binding))
        return false;
    ++m_inFlight;
    return true;
}

void BindingChannel::evaluate(const QByteArray &reply)
{
    if (isBindingReply(reply))
        emit outcomeReceived(StationFrame::JudgmentState(reply));
}

void BindingChannel::connectionReset()
{
    m_inFlight = 0;
    m_written = 0;
    m_creditable = 0;
}

void BindingChannel::readTaken()
{
    m_creditable = m_written;
}

// Counts down a copy, so the members change only in read(). With m_creditable at 1 and two binding
// replies, the first uses the credit and the second yields the fault text; an empty string means
// the batch may be read.
QString BindingChannel::vet(const QList<QByteArray> &replies)
{
    int credit = m_creditable;
    for (const QByteArray &reply : replies) {
        if (!isBindingReply(reply))
            continue;
        if (credit-- > 0)
            continue;
        const QString reason = m_inFlight == 0
            ? QStringLiteral("binding reply with no binding in flight")
            : QStringLiteral("binding reply before the binding frame had left, or a second reply");
        qDebug().noquote() << AppLog::stamp() << QStringLiteral("protocol fault (%1):").arg(reason)
                           << StationFrame::excerpt(reply);
        return reason;
    }
    return QString();
}

void BindingChannel::read(const QByteArray &reply)
{
    if (isBindingReply(reply)) {
        // One reply settles one frame, which is counted in all three, so all drop together.
        --m_inFlight;
        --m_written;
        --m_creditable;
    }
    evaluate(reply);
}

} // namespace serverlink
