#ifndef PACKETREGISTER_H
#define PACKETREGISTER_H

#include "SignKey.h"

#include <QByteArray>

// Registration of the station with the server.
struct PacketRegister
{
    QByteArray key = SignKey::value();
    QByteArray stationCode;
};

#endif // PACKETREGISTER_H
