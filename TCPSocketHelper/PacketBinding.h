#ifndef PACKETBINDING_H
#define PACKETBINDING_H

#include "SignKey.h"

#include <QByteArray>
#include <QMetaType>

// Binding of a vehicle's plate number to its card number (decimal text), both UTF-8.
struct PacketBinding
{
    QByteArray key = SignKey::value();
    QByteArray plateNum;
    QByteArray vehicleId;
};

Q_DECLARE_METATYPE(PacketBinding)

#endif // PACKETBINDING_H
