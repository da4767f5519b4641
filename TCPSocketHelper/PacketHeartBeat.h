#ifndef PACKETHEARTBEAT_H
#define PACKETHEARTBEAT_H

#include "SignKey.h"

#include <QByteArray>

// Heartbeat request; only `pang` goes into the body.
struct PacketHeartBeat
{
    QByteArray key = SignKey::value();
    QByteArray ping;
    QByteArray pang = QByteArrayLiteral("1");
};

#endif // PACKETHEARTBEAT_H
