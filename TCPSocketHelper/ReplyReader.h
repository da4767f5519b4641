#ifndef REPLYREADER_H
#define REPLYREADER_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace serverlink {

// What reads the replies of one connection besides the heartbeat answers, which the connection
// takes itself. Called synchronously, in the order the replies came.
class ReplyReader
{
public:
    virtual ~ReplyReader() = default;

    // A connection was made or ended: nothing written before can be answered any more.
    virtual void connectionReset() = 0;
    // A read was taken from the socket: what it brought can only answer frames that had left before.
    virtual void readTaken() = 0;
    // Looks at one read's replies before any is acted on. A non-empty reason means they cannot be
    // trusted: the heartbeat answers among them are still taken, the rest is not, and the
    // connection is given up.
    virtual QString vet(const QList<QByteArray> &replies) = 0;
    // One reply that is not a heartbeat answer.
    virtual void read(const QByteArray &reply) = 0;
};

} // namespace serverlink

#endif // REPLYREADER_H
